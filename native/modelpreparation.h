#pragma once

#include "core/common/failure.h"
#include "core/model/knownmodels.h"
#include "core/model/modeldescription.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <stop_token>

namespace velmo {

// A model file that no engine can run: damaged, cut short, or of another model.
class ModelFileRefused : public Failure {
public:
    using Failure::Failure;
};

// Makes sure the network of each sub-model of a model's bag is prepared for the native
// engine: an ONNX file per sub-model, exported from its checkpoint in the model cache
// by python/export_network.py on the engine's Python, run as a child process.
//
// A prepared file is named <signature>-<key><revision>.onnx, <key> being the first 16
// hex digits of the SHA-256 of the checkpoint, so a changed checkpoint is prepared
// again and the networks of several model caches live side by side; <revision> names
// the export's graph, so a new graph is prepared again too. The export writes under a
// temporary name and renames a complete file; a file under its final name is whole,
// and what a cancelled or killed export leaves is removed by the next preparation.
// An export removes the networks of earlier revisions and every compiled form.
//
// The model cache may be read-only (the packaged build ships one), so the prepared
// networks go to a writable cache of their own.
//
// Thread ownership: prepare() from one thread at a time, a thread that lives until
// prepare() returns (the child dies with the thread that started it); its stop
// from any thread.
class ModelPreparation {
public:
    struct Setup {
        // The model cache: its hub/checkpoints/ holds the checkpoints.
        QString torchHome = defaultTorchHome();
        // Where the prepared networks go.
        QString cacheDir = defaultCacheDir();
        // The Python with Demucs and torch, and the export script.
        QString python = defaultPython();
        QString script = defaultScript();
        // A folder of engine packages that `python` finds only when told (the Debian
        // package's): put first on its path, and the export then runs isolated from
        // the user's Python settings and writes no bytecode, as the in-process engine
        // does. Empty for an environment's python, which finds its packages itself.
        QString site{};
        // Whose sub-models.
        ModelDescription model = defaultModel();
    };
    // Called with (k, n) as the export of sub-model k (1-based) of n starts, on the
    // thread that called prepare(); only for the sub-models that need it.
    using Progress = std::function<void(int modelIdx, int modelCount)>;

    explicit ModelPreparation(Setup setup);
    ~ModelPreparation();

    ModelPreparation(const ModelPreparation&) = delete;
    ModelPreparation& operator=(const ModelPreparation&) = delete;

    // The model cache as torch finds it: $TORCH_HOME, else $XDG_CACHE_HOME/torch
    // (~/.cache/torch).
    static QString defaultTorchHome();
    // $XDG_CACHE_HOME/velmo/networks (~/.cache/velmo/networks).
    static QString defaultCacheDir();
    static QString defaultPython();
    static QString defaultScript();

    // The checkpoint files of the bag's sub-models, in the bag's order.
    QStringList checkpoints() const;
    // The prepared network files for the checkpoints as they are now, in the bag's
    // order, or an empty list when one is missing. Throws Failure when a checkpoint
    // cannot be read.
    QStringList preparedNetworks();
    // The prepared network files, preparing the missing ones first. Blocks. Throws
    // CancelledByUser when `stop` was requested before the export or during it (the
    // export is terminated at once), Failure (with the export's last line as the
    // reason) when the export fails.
    QStringList prepare(const Progress& progress = {}, const std::stop_token& stop = {});

    // Where OpenVINO may keep the compiled networks (OpenVinoNetwork::Options::cacheDir).
    QString compiledCacheDir() const;

private:
    QString networkFile(int modelIdx);
    QString checkpointKey(const QString& checkpoint);
    void removeLeftovers() const;
    void clearCompiledForms() const;
    QStringList exportArguments() const;
    void runExport(const Progress& progress, const std::stop_token& stop);

    Setup m_setup;
    // Keys of the checkpoints by path, with the file's identity, size and change times
    // they were computed for: hashing all four full-size checkpoints takes a second.
    struct KnownKey {
        QByteArray stamp;
        QString key;
    };
    QHash<QString, KnownKey> m_keys;
};

} // namespace velmo
