#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <cstddef>

namespace velmo {

// One checkpoint of a model's bag, as Demucs's remote repository names it.
struct SubModel {
    QString signature;  // "f7e0c4bc"
    QString checkpoint; // its file in the model cache's hub/checkpoints/, "f7e0c4bc-ba3fe64a.th"
    QString url;        // where Demucs downloads it from
    // The bag's weight of this sub-model's estimate of each source, in the model's order.
    QList<double> weights;

    friend bool operator==(const SubModel&, const SubModel&) = default;
};

// A Demucs model as every part of Velmo asks for its facts: its name (Demucs's -n, and
// the name of the folder the engines write into), its sources, the bag of sub-models
// Demucs averages, and the signal it takes. Made by knownModels(); nothing else holds a
// count of sources or checkpoints.
struct ModelDescription {
    QString name;
    // What the window and the command line's help call it.
    QString label;
    // The sources in the model's own order (its networks' outputs).
    QStringList sources;
    QList<SubModel> subModels;
    int sampleRate = 44100;
    int channels = 2;
    // The segment the model was trained on, in samples (7.8 s at 44.1 kHz).
    std::size_t segmentSamples = 343980;

    // The sources in the order every list of stems follows: vocals, drums, bass, other as
    // designed, then the model's other sources in its own order.
    QStringList stems() const;
    bool hasStem(const QString& stem) const { return sources.contains(stem); }
    int checkpointCount() const { return static_cast<int>(subModels.size()); }
    // The sub-models (their positions) that weigh at least one of `stems`: the networks
    // that must run to give them.
    QList<int> subModelsFor(const QStringList& stems) const;
    // Sub-model `model`'s share of the bag's estimate of source `source`: its weight over
    // the source's total weight (Demucs's apply_model), 0 where it does not weigh in.
    double share(int model, int source) const;

    friend bool operator==(const ModelDescription&, const ModelDescription&) = default;
};

} // namespace velmo
