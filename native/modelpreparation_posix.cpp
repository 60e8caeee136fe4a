#include "native/modelpreparation.h"

#include "core/common/failure.h"
#include "core/process/childprocess.h"
#include "core/process/linesplitter.h"
#include "core/process/outputtail.h"
#include "native/bf16verdicts.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>

#include <openssl/evp.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <functional>
#include <memory>
#include <optional>

#include <sys/stat.h>

namespace velmo {

namespace {

// As export_network.py's KEY_DIGITS and GRAPH_REVISION.
constexpr qsizetype kKeyDigits = 16;
constexpr QLatin1StringView kGraphRevision("-g6");

QString partialSuffix()
{
    return QStringLiteral(".partial-");
}

// A file's identity and change times: a checkpoint saved again differs in one of them.
QByteArray fileStamp(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return QByteArray::number(static_cast<qulonglong>(st.st_ino)) + ' ' + QByteArray::number(st.st_size) + ' ' +
           QByteArray::number(st.st_mtim.tv_sec) + '.' + QByteArray::number(st.st_mtim.tv_nsec) + ' ' +
           QByteArray::number(st.st_ctim.tv_sec) + '.' + QByteArray::number(st.st_ctim.tv_nsec);
}

} // namespace

ModelPreparation::ModelPreparation(Setup setup) : m_setup(std::move(setup)) {}

ModelPreparation::~ModelPreparation() = default;

QString ModelPreparation::defaultTorchHome()
{
    const QString torchHome = qEnvironmentVariable("TORCH_HOME");
    if (!torchHome.isEmpty())
        return torchHome;
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/torch");
}

QString ModelPreparation::defaultCacheDir()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/velmo/networks");
}

QString ModelPreparation::defaultPython()
{
    return QStringLiteral(VELMO_NATIVE_PYTHON);
}

QString ModelPreparation::defaultScript()
{
    return QStringLiteral(VELMO_NATIVE_EXPORT_SCRIPT);
}

QString ModelPreparation::compiledCacheDir() const
{
    return m_setup.cacheDir + QStringLiteral("/compiled");
}

QStringList ModelPreparation::checkpoints() const
{
    QStringList paths;
    for (const SubModel& model : m_setup.model.subModels)
        paths << m_setup.torchHome + QStringLiteral("/hub/checkpoints/") + model.checkpoint;
    return paths;
}

QString ModelPreparation::checkpointKey(const QString& checkpoint)
{
    const QByteArray stamp = fileStamp(checkpoint);
    const auto known = m_keys.constFind(checkpoint);
    if (!stamp.isEmpty() && known != m_keys.constEnd() && known->stamp == stamp)
        return known->key;
    // OpenSSL's SHA-256 uses the processor's SHA instructions: the four full-size
    // checkpoints in a fifth of a second, where a portable one takes seconds.
    QFile file(checkpoint);
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> hash(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    bool ok = file.open(QIODevice::ReadOnly) && hash && EVP_DigestInit_ex(hash.get(), EVP_sha256(), nullptr) == 1;
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (qint64 n = 0; ok && (n = file.read(block.data(), block.size())) != 0;)
        ok = n > 0 && EVP_DigestUpdate(hash.get(), block.constData(), static_cast<std::size_t>(n)) == 1;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestSize = 0;
    if (!ok || EVP_DigestFinal_ex(hash.get(), digest, &digestSize) != 1)
        throw Failure(QStringLiteral("EngineError"),
                      QStringLiteral("Cannot read the model file %1: %2").arg(checkpoint, file.errorString()));
    const QString key = QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(digest), static_cast<qsizetype>(digestSize)).toHex().left(kKeyDigits));
    m_keys.insert(checkpoint, KnownKey{stamp, key});
    return key;
}

QString ModelPreparation::networkFile(int modelIdx)
{
    const SubModel& model = m_setup.model.subModels.at(modelIdx);
    const QString checkpoint = checkpoints().at(modelIdx);
    return m_setup.cacheDir + QLatin1Char('/') + model.signature + QLatin1Char('-') + checkpointKey(checkpoint) +
           kGraphRevision + QStringLiteral(".onnx");
}

QStringList ModelPreparation::preparedNetworks()
{
    QStringList files;
    for (int i = 0; i < m_setup.model.checkpointCount(); ++i) {
        const QString file = networkFile(i);
        if (!QFile::exists(file))
            return {};
        files << file;
    }
    return files;
}

void ModelPreparation::removeLeftovers() const
{
    // What an export that was cancelled or killed left behind; the export's own
    // process id ends the name, and a running export's file stays.
    const QDir dir(m_setup.cacheDir);
    const QString pattern = QStringLiteral("*.onnx") + partialSuffix() + QLatin1Char('*');
    for (const QString& name : dir.entryList({pattern}, QDir::Files | QDir::Hidden)) {
        bool ok = false;
        const pid_t pid = name.section(partialSuffix(), -1).toInt(&ok);
        if (ok && pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH)
            QFile::remove(dir.filePath(name));
    }
}

QStringList ModelPreparation::prepare(const Progress& progress, const std::stop_token& stop)
{
    if (stop.stop_requested())
        throw CancelledByUser();
    for (const QString& checkpoint : checkpoints()) {
        if (!QFile::exists(checkpoint))
            throw Failure(QStringLiteral("EngineError"),
                          QStringLiteral("The model file %1 is not in the model cache").arg(checkpoint));
    }
    QStringList files = preparedNetworks();
    if (!files.isEmpty())
        return files;

    if (!QDir().mkpath(m_setup.cacheDir))
        throw Failure(QStringLiteral("OSError"), QStringLiteral("Cannot create the folder %1").arg(m_setup.cacheDir));
    removeLeftovers();
    runExport(progress, stop);
    files = preparedNetworks();
    if (files.isEmpty())
        // A checkpoint changed while it was being prepared.
        throw Failure(QStringLiteral("EngineError"), QStringLiteral("The model changed while it was being prepared"));
    clearCompiledForms();
    return files;
}

void ModelPreparation::clearCompiledForms() const
{
    // The export replaced networks (a new graph revision, whose script removed the
    // earlier one's files, or a changed checkpoint), and their compiled forms would stay
    // forever: OpenVINO names them by a hash that says nothing of their network, so all
    // of them go. Those still current compile again once, and an export is rare. The
    // bf16 verdicts beside them go too (those of a network that is still current are
    // probed again).
    const QDir compiled(compiledCacheDir());
    const QStringList forms{QStringLiteral("*.blob"), u'*' + Bf16Verdicts::suffix()};
    for (const QString& name : compiled.entryList(forms, QDir::Files))
        QFile::remove(compiled.filePath(name));
}

QStringList ModelPreparation::exportArguments() const
{
    const QStringList output{QStringLiteral("--out"),     m_setup.cacheDir,
                             QStringLiteral("--model"),   m_setup.model.name,
                             QStringLiteral("--sources"), m_setup.model.sources.join(u',')};
    if (m_setup.site.isEmpty())
        return QStringList{m_setup.script} + output;
    // -I: neither PYTHONPATH nor the user's site can put other packages first;
    // -B: the site belongs to the package manager.
    return QStringList{QStringLiteral("-I"), QStringLiteral("-B"), m_setup.script, QStringLiteral("--site"),
                       m_setup.site} +
           output;
}

void ModelPreparation::runExport(const Progress& progress, const std::stop_token& stop)
{
    if (stop.stop_requested())
        throw CancelledByUser();
    const std::shared_ptr<ChildProcess> child =
        ChildProcess::start(m_setup.python, exportArguments(), {QStringLiteral("TORCH_HOME=") + m_setup.torchHome});
    // A stop requested before this runs the callback here, at once. Nobody may signal
    // the child once it is reaped (its id may be reused): the callback goes before
    // reap(), and its destruction waits for a callback running on another thread.
    std::optional<std::stop_callback<std::function<void()>>> terminateOnStop;
    terminateOnStop.emplace(stop, [&child] { child->terminate(); });

    static const QRegularExpression preparing(QStringLiteral("^preparing (\\d+)/(\\d+)\\b"));
    LineSplitter splitter;
    // The export's last lines, which a failure carries to the error log.
    OutputTail tail;
    const auto reportProgress = [&](const QStringList& lines) {
        for (const QString& line : lines) {
            const QRegularExpressionMatch match = preparing.match(line);
            if (match.hasMatch() && progress)
                progress(match.captured(1).toInt(), match.captured(2).toInt());
        }
    };
    for (QByteArray chunk = child->read(); !chunk.isEmpty(); chunk = child->read()) {
        const QString text = QString::fromLocal8Bit(chunk);
        tail.feed(text);
        reportProgress(splitter.feed(text));
    }
    reportProgress(splitter.finish());

    child->waitForExit();
    terminateOnStop.reset();
    const bool cancelled = stop.stop_requested();
    const pid_t pid = child->pid();
    const int exitCode = child->reap();
    // A killed export leaves its partial file behind.
    const QDir dir(m_setup.cacheDir);
    for (const QString& name :
         dir.entryList({QStringLiteral("*") + partialSuffix() + QString::number(pid)}, QDir::Files | QDir::Hidden))
        QFile::remove(dir.filePath(name));

    if (cancelled)
        throw CancelledByUser();
    if (exitCode != 0) {
        const QString shown = tail.text();
        QString reason =
            shown.isEmpty() ? QStringLiteral("exit code %1").arg(exitCode) : shown.section(u'\n', -1).trimmed();
        if (reason.startsWith(QStringLiteral("error: ")))
            reason = reason.mid(7);
        // The export's code for a model file that is damaged or another model's.
        if (exitCode == 65)
            throw ModelFileRefused(QStringLiteral("EngineError"), QStringLiteral("The model cannot be used: ") + reason,
                                   {}, shown);
        throw Failure(QStringLiteral("EngineError"), QStringLiteral("Preparing the model failed: ") + reason, {},
                      shown);
    }
}

} // namespace velmo
