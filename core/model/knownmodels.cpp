/*
 * Builds the table of models once and answers lookups from it. The table's order matters, since
 * defaultModel() takes its first entry, and modelNamed() hands out a copy while knownModels() and
 * defaultModel() return references into the table.
 */
#include "core/model/knownmodels.h"

namespace velmo {

namespace {

const QString kDownloadRoot = QStringLiteral("https://dl.fbaipublicfiles.com/demucs/hybrid_transformer/");

SubModel subModel(const QString& checkpoint, QList<double> weights)
{
    // The part before the first '-' is the signature: "f7e0c4bc-ba3fe64a.th" gives "f7e0c4bc".
    return {checkpoint.section(u'-', 0, 0), checkpoint, kDownloadRoot + checkpoint, std::move(weights)};
}

QList<ModelDescription> makeModels()
{
    const QStringList four{QStringLiteral("drums"), QStringLiteral("bass"), QStringLiteral("other"),
                           QStringLiteral("vocals")};
    ModelDescription fineTuned;
    fineTuned.name = QStringLiteral("htdemucs_ft");
    fineTuned.label = QStringLiteral("htdemucs_ft: best quality");
    fineTuned.sources = four;
    // Weights follow the order of `four`, so {0, 0, 0, 1} makes the last checkpoint the only one
    // that counts for vocals.
    fineTuned.subModels = {
        subModel(QStringLiteral("f7e0c4bc-ba3fe64a.th"), {1, 0, 0, 0}),
        subModel(QStringLiteral("d12395a8-e57c48e6.th"), {0, 1, 0, 0}),
        subModel(QStringLiteral("92cfc3b6-ef3bcb9c.th"), {0, 0, 1, 0}),
        subModel(QStringLiteral("04573f0d-f3cf25b2.th"), {0, 0, 0, 1}),
    };

    ModelDescription single;
    single.name = QStringLiteral("htdemucs");
    single.label = QStringLiteral("htdemucs: faster, slightly lower quality");
    single.sources = four;
    single.subModels = {subModel(QStringLiteral("955717e8-8726e21a.th"), {1, 1, 1, 1})};

    ModelDescription six;
    six.name = QStringLiteral("htdemucs_6s");
    six.label = QStringLiteral("htdemucs_6s: six stems, with guitar and piano");
    six.sources = four + QStringList{QStringLiteral("guitar"), QStringLiteral("piano")};
    six.subModels = {subModel(QStringLiteral("5c90dfd2-34c22ccb.th"), {1, 1, 1, 1, 1, 1})};
    return {fineTuned, single, six};
}

} // namespace

const QList<ModelDescription>& knownModels()
{
    // Built on the first call and kept until the program ends, so references to its entries stay
    // valid.
    static const QList<ModelDescription> models = makeModels();
    return models;
}

const ModelDescription& defaultModel()
{
    return knownModels().first();
}

QStringList knownModelNames()
{
    QStringList names;
    for (const ModelDescription& model : knownModels())
        names << model.name;
    return names;
}

QStringList everyKnownStem()
{
    // A scratch description collects the sources without duplicates, only so that stems() can
    // order them: vocals, drums, bass, other, guitar, piano.
    ModelDescription every;
    for (const ModelDescription& model : knownModels())
        for (const QString& source : model.sources)
            if (!every.sources.contains(source))
                every.sources << source;
    return every.stems();
}

std::optional<ModelDescription> modelNamed(const QString& name)
{
    // The match is exact, with case and surrounding spaces counting.
    for (const ModelDescription& model : knownModels())
        if (model.name == name)
            return model;
    return std::nullopt;
}

} // namespace velmo
