#include "app/separatecommand.h"

#include "app/startup.h"
#include "console/audioinputs.h"
#include "console/separateoptions.h"
#include "console/separaterun.h"
#include "core/common/constants.h"
#include "core/common/version.h"
#include "core/output/outputformat.h"
#include "core/output/outputrate.h"
#include "core/settings/startsettings.h"
#include "core/startup/ffmpeglocator.h"
#include "core/startup/processimage.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <cstdio>

namespace velmo {

namespace {

void printTo(std::FILE* to, const QString& text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), to);
}

BatchParams batchParams(const SeparateOptions& options, const StoredSelections& saved)
{
    BatchParams params;
    params.selected_stems = options.stems.value_or(saved.stems ? stemsFromSetting(*saved.stems) : QStringList{});
    if (params.selected_stems.isEmpty())
        params.selected_stems = {QStringLiteral("vocals")};
    params.shifts = shiftsForPreset(options.presetLabel.value_or(saved.quality.value_or(DEFAULT_QUALITY)));
    if (params.shifts == 0)
        params.shifts = shiftsForPreset(DEFAULT_QUALITY);
    const QString out = options.outputDir.value_or(saved.outputDir.value_or(QString())).trimmed();
    // A relative --out means the folder the command was typed in, not each song's.
    params.output_dir = out.isEmpty() ? QString() : QDir::cleanPath(QDir::current().absoluteFilePath(out));
    // A saved value Velmo does not know is passed over, as the window passes it over.
    const auto savedFormat = saved.format ? outputFormatNamed(*saved.format) : std::nullopt;
    params.format = options.format ? *outputFormatNamed(*options.format) : savedFormat.value_or(defaultOutputFormat());
    const auto savedRate = saved.rate ? outputRateNamed(*saved.rate) : std::nullopt;
    params.rate = options.rate ? *outputRateNamed(*options.rate) : savedRate.value_or(DEFAULT_OUTPUT_RATE);
    return params;
}

} // namespace

int runSeparateCommand(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 2; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const SeparateCommand command = parseSeparateArguments(arguments);
    switch (command.action) {
    case SeparateCommand::Action::Help:
        printTo(stdout, separateHelpText());
        return kExitAllSeparated;
    case SeparateCommand::Action::Version:
        printTo(stdout, QStringLiteral("velmo " VELMO_VERSION_TEXT "\n"));
        return kExitAllSeparated;
    case SeparateCommand::Action::BadUsage:
        printTo(stderr, QStringLiteral("velmo separate: %1\nTry 'velmo separate --help'.\n").arg(command.error));
        return kExitBadUsage;
    case SeparateCommand::Action::Run:
        break;
    }
    const SeparateOptions& options = command.options;

    const RunConfig config = RunConfig::detect(QFileInfo(currentExecutable()).absolutePath());
    // Read once, never written: the options win over what the window saved.
    const StartSettings settings = readStartSettings(config.settingsPath());
    const bool python =
        options.engine ? *options.engine == u"python" : configuredEngine(settings) == EngineKind::Python;
    startUpBeforeApplication(config, settings, argv, python);
    // No display and no session bus: the core application alone.
    QCoreApplication application(argc, argv);

    SeparateRun run;
    run.files = audioInputs(options.inputs, QDir::currentPath(), options.recursive);
    if (run.files.isEmpty()) {
        printTo(stderr, QStringLiteral("velmo separate: no audio files in %1\n").arg(options.inputs.join(u' ')));
        return kExitAllSeparated;
    }
    // The saved selections, as the window would start with them; none when the file
    // cannot be read (the window then starts with its defaults too).
    run.params = batchParams(options, settings.selections.value_or(StoredSelections{}));
    run.json = options.json;
    if (python)
        run.engineFactory = pythonEngineFactory(config);
    else
        run.engineFactory = nativeEngineFactory(
            config, {}, options.precision ? *options.precision == u"bf16" : configuredBf16(settings));
    run.findFfmpeg = [config] { return _find_ffmpeg(config); };
    run.errorLogPath = config.errorLogPath();
    return runSeparate(run);
}

} // namespace velmo
