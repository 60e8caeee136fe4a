#include "core/common/failure.h"
#include "core/model/knownmodels.h"
#include "native/modelpreparation.h"
#include "native/openvinonetwork.h"
#include "nativetestsupport.h"

#include <QFile>
#include <QHash>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <future>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

using namespace velmo;

namespace {

using Floats = std::vector<float>;

Floats readFloats(const QString& path)
{
    const QByteArray bytes = test::readFile(path);
    Floats values(static_cast<std::size_t>(bytes.size()) / sizeof(float));
    std::memcpy(values.data(), bytes.constData(), values.size() * sizeof(float));
    return values;
}

double largestDifference(const Floats& a, const Floats& b)
{
    if (a.size() != b.size())
        return std::numeric_limits<double>::infinity();
    double largest = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const double d = std::abs(static_cast<double>(a[i]) - static_cast<double>(b[i]));
        if (!(d <= largest)) // a NaN counts as the largest
            largest = std::isnan(d) ? std::numeric_limits<double>::infinity() : d;
    }
    return largest;
}

// A segment's inputs and torch's outputs for one sub-model (torch_reference.py).
struct Reference {
    Floats mix, mag, spectrum, wave;
};

struct Outputs {
    Floats spectrum, wave;
};

Outputs run(SegmentNetwork& network, const Reference& ref)
{
    // NaN everywhere, so a part the network leaves unwritten shows.
    Outputs out{Floats(ref.spectrum.size(), std::nanf("")), Floats(ref.wave.size(), std::nanf(""))};
    network.run(ref.mix.data(), ref.mag.data(), out.spectrum.data(), out.wave.data());
    return out;
}

OpenVinoNetwork::Options options(OpenVinoNetwork::Precision precision = OpenVinoNetwork::Precision::F32)
{
    OpenVinoNetwork::Options o;
    o.precision = precision;
    o.cacheDir = QStringLiteral(VELMO_COMPILED_CACHE);
    return o;
}

} // namespace

class TestOpenVinoNetwork : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QStringList m_full;
    QStringList m_reduced;
    QHash<QString, std::shared_ptr<Reference>> m_references;

    // Torch's outputs for sub-model `model` of the given size, computed once per run.
    std::shared_ptr<Reference> reference(const QString& size, int model,
                                         const QString& bag = QStringLiteral("htdemucs_ft"))
    {
        const QString key = size + bag + QString::number(model);
        if (!m_references.contains(key)) {
            const QString out = m_dir.filePath(key);
            const QString torchHome = size == QLatin1String("full") ? QStringLiteral(VELMO_FULL_TORCH_HOME)
                                                                    : QStringLiteral(VELMO_TEST_TORCH_HOME);
            if (!test::runTorchReference({QStringLiteral("reference"), QStringLiteral("--bag"), bag,
                                          QStringLiteral("--model"), QString::number(model), QStringLiteral("--seed"),
                                          QString::number(7 + model), QStringLiteral("--out"), out},
                                         torchHome))
                return nullptr;
            auto ref = std::make_shared<Reference>();
            ref->mix = readFloats(out + QStringLiteral("/mix.f32"));
            ref->mag = readFloats(out + QStringLiteral("/mag.f32"));
            ref->spectrum = readFloats(out + QStringLiteral("/spectrum.f32"));
            ref->wave = readFloats(out + QStringLiteral("/wave.f32"));
            m_references.insert(key, ref);
        }
        return m_references.value(key);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // The fixtures' networks, found as the engine finds them.
        m_full = ModelPreparation({QStringLiteral(VELMO_FULL_TORCH_HOME), QStringLiteral(VELMO_NETWORKS_FULL)})
                     .preparedNetworks();
        m_reduced = ModelPreparation({QStringLiteral(VELMO_TEST_TORCH_HOME), QStringLiteral(VELMO_NETWORKS_REDUCED)})
                        .preparedNetworks();
        QCOMPARE(m_full.size(), 4);
        QCOMPARE(m_reduced.size(), 4);
    }

    void matchesTorch_data()
    {
        QTest::addColumn<int>("model");
        QTest::addColumn<bool>("bf16");
        QTest::addColumn<double>("tolerance");
        for (int model = 0; model < 4; ++model)
            QTest::addRow("sub-model %d f32", model + 1) << model << false << 1e-5;
        // bf16 keeps 8 bits of mantissa: close to torch, never equal to it.
        QTest::addRow("sub-model 1 bf16") << 0 << true << 2e-3;
    }

    // Full-size weights: the same inputs give torch's outputs.
    void matchesTorch()
    {
        QFETCH(int, model);
        QFETCH(bool, bf16);
        QFETCH(double, tolerance);
        if (bf16 && !OpenVinoNetwork::cpuSupportsBf16())
            QSKIP("this processor has no bfloat16 instructions");
        const std::shared_ptr<Reference> ref = reference(QStringLiteral("full"), model);
        QVERIFY(ref);

        OpenVinoNetwork network(m_full.at(model),
                                options(bf16 ? OpenVinoNetwork::Precision::Bf16 : OpenVinoNetwork::Precision::F32));
        QCOMPARE(network.samples(), std::size_t{343980});
        QCOMPARE(network.frames(), std::size_t{336});
        QCOMPARE(ref->mix.size(), 2 * network.samples());
        QCOMPARE(ref->mag.size(), 4 * 2048 * network.frames());
        const Outputs out = run(network, *ref);
        const double spectrum = largestDifference(out.spectrum, ref->spectrum);
        const double wave = largestDifference(out.wave, ref->wave);
        qInfo("largest difference from torch: spectrum %.3g, wave %.3g", spectrum, wave);
        QVERIFY2(spectrum <= tolerance, qPrintable(QString::number(spectrum)));
        QVERIFY2(wave <= tolerance, qPrintable(QString::number(wave)));
        if (bf16)
            QVERIFY2(spectrum > 0, "bf16 computed exactly as f32: the precision was not applied");
        // What OpenVINO compiled it in: on a processor with bf16 it would pick bf16 by
        // itself unless f32 is asked for.
        QCOMPARE(network.compiledPrecision(),
                 bf16 ? OpenVinoNetwork::Precision::Bf16 : OpenVinoNetwork::Precision::F32);
    }

    // The export's form is finite in bf16 on every network we prepare, and close to
    // torch's f32 (a mean of squares less a squared mean once went negative in 8 bits of
    // mantissa and made whole rows NaN in three of the four reduced networks).
    void reducedNetworksAreFiniteInBf16_data()
    {
        QTest::addColumn<QString>("bag");
        for (const ModelDescription& model : knownModels())
            QTest::newRow(qPrintable(model.name)) << model.name;
    }
    void reducedNetworksAreFiniteInBf16()
    {
        QFETCH(QString, bag);
        if (!OpenVinoNetwork::cpuSupportsBf16())
            QSKIP("this processor has no bfloat16 instructions");
        ModelPreparation::Setup setup{QStringLiteral(VELMO_TEST_TORCH_HOME), QStringLiteral(VELMO_NETWORKS_REDUCED)};
        setup.model = *modelNamed(bag);
        const QStringList networks = ModelPreparation(setup).preparedNetworks();
        QCOMPARE(networks.size(), setup.model.checkpointCount());
        for (int model = 0; model < networks.size(); ++model) {
            const std::shared_ptr<Reference> ref = reference(QStringLiteral("reduced"), model, bag);
            QVERIFY(ref);
            OpenVinoNetwork network(networks.at(model), options(OpenVinoNetwork::Precision::Bf16));
            QCOMPARE(ref->spectrum.size(), network.sources() * 4 * 2048 * network.frames());
            const Outputs out = run(network, *ref);
            QVERIFY2(std::all_of(out.spectrum.begin(), out.spectrum.end(), [](float v) { return std::isfinite(v); }),
                     qPrintable(m_reduced.at(model)));
            QVERIFY(std::all_of(out.wave.begin(), out.wave.end(), [](float v) { return std::isfinite(v); }));
            QVERIFY(largestDifference(out.spectrum, ref->spectrum) <= 5e-2);
            QVERIFY(largestDifference(out.wave, ref->wave) <= 5e-2);
        }
    }

    void cancelBeforeRunStopsItUntilReset()
    {
        const std::shared_ptr<Reference> ref = reference(QStringLiteral("reduced"), 0);
        QVERIFY(ref);
        OpenVinoNetwork network(m_reduced.at(0), options());
        network.cancel();
        Outputs out{Floats(ref->spectrum.size(), -1.0f), Floats(ref->wave.size(), -1.0f)};
        for (int attempt = 0; attempt < 2; ++attempt)
            QVERIFY_THROWS_EXCEPTION(
                CancelledByUser, network.run(ref->mix.data(), ref->mag.data(), out.spectrum.data(), out.wave.data()));
        QVERIFY2(std::all_of(out.spectrum.begin(), out.spectrum.end(), [](float v) { return v == -1.0f; }),
                 "a cancelled run wrote its output");
        network.reset();
        out = run(network, *ref);
        QVERIFY(largestDifference(out.spectrum, ref->spectrum) <= 1e-5);
        QVERIFY(largestDifference(out.wave, ref->wave) <= 1e-5);
    }

    // Full-size: a run long enough that the cancel lands in it.
    void cancelStopsARunInProgress()
    {
        const std::shared_ptr<Reference> ref = reference(QStringLiteral("full"), 0);
        QVERIFY(ref);
        OpenVinoNetwork network(m_full.at(0), options());
        Outputs out{Floats(ref->spectrum.size()), Floats(ref->wave.size())};
        auto running = std::async(std::launch::async, [&] {
            network.run(ref->mix.data(), ref->mag.data(), out.spectrum.data(), out.wave.data());
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        network.cancel();
        QVERIFY_THROWS_EXCEPTION(CancelledByUser, running.get());
        network.reset();
        out = run(network, *ref);
        QVERIFY(largestDifference(out.spectrum, ref->spectrum) <= 1e-5);
        QVERIFY(largestDifference(out.wave, ref->wave) <= 1e-5);
    }

    void rejectsWhatIsNoSegmentNetwork_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("message");
        QTest::addRow("missing file") << QByteArray() << QStringLiteral("Cannot load the network");
        QTest::addRow("not a network") << QByteArrayLiteral("PK\x03\x04 not an ONNX file")
                                       << QStringLiteral("Cannot load the network");
        // Made by torch_reference.py: the right names, other shapes.
        QTest::addRow("other shapes") << QByteArray() << QStringLiteral("is not a segment network");
    }

    void rejectsWhatIsNoSegmentNetwork()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, message);
        const QString path =
            m_dir.filePath(QStringLiteral("%1.onnx").arg(QString::fromLatin1(QTest::currentDataTag())));
        if (!content.isEmpty())
            QVERIFY(test::writeFile(path, content));
        if (QLatin1String(QTest::currentDataTag()) == QLatin1String("other shapes"))
            QVERIFY(test::runTorchReference({QStringLiteral("other-network"), QStringLiteral("--out"), path}));
        try {
            OpenVinoNetwork network(path, options());
            QFAIL("a network was made");
        } catch (const Failure& failure) {
            QVERIFY2(failure.message().contains(message), qPrintable(failure.message()));
            QVERIFY2(failure.message().contains(path), qPrintable(failure.message()));
        }
    }
};

QTEST_GUILESS_MAIN(TestOpenVinoNetwork)
#include "tst_openvinonetwork.moc"
