#include "console/separateoptions.h"

#include "core/common/constants.h"
#include "core/output/outputformat.h"
#include "core/output/outputrate.h"

#include <QCommandLineParser>

namespace velmo {

namespace {

// The presets by the names a script types, in QUALITY_PRESETS order.
const QStringList kPresetNames = {QStringLiteral("normal"), QStringLiteral("high"), QStringLiteral("ultra")};

SeparateCommand badUsage(QString error)
{
    SeparateCommand command;
    command.error = std::move(error);
    return command;
}

std::optional<QStringList> parseStems(const QString& value, QString& error)
{
    QStringList named;
    for (const QString& item : value.split(u',', Qt::SkipEmptyParts)) {
        const QString stem = item.trimmed().toLower();
        if (!STEMS.contains(stem)) {
            error = QStringLiteral("unknown stem \"%1\" (choose from %2)").arg(item.trimmed(), STEMS.join(u','));
            return std::nullopt;
        }
        named << stem;
    }
    if (named.isEmpty()) {
        error = QStringLiteral("--stems names no stem (choose from %1)").arg(STEMS.join(u','));
        return std::nullopt;
    }
    QStringList ordered;
    for (const QString& stem : STEMS)
        if (named.contains(stem))
            ordered << stem;
    return ordered;
}

} // namespace

QString separateHelpText()
{
    return QStringLiteral("Usage: velmo separate [OPTIONS] FILE|FOLDER...\n"
                          "\n"
                          "Splits each song into stems without a window. The stems land in\n"
                          "OUT/velmo/SONG/ with the source's metadata; with one to three stems\n"
                          "selected, the others are mixed into one file (other.wav, or rest.wav\n"
                          "when \"other\" is selected). A FOLDER gives its .wav, .aif, .aiff, .mp3\n"
                          "and .flac files.\n"
                          "\n"
                          "Options:\n"
                          "  --stems LIST      stems to keep, comma-separated from vocals,drums,bass,other\n"
                          "                    (default: the saved selection, else vocals)\n"
                          "  --preset NAME     normal (2 shifts), high (5) or ultra (10)\n"
                          "                    (default: the saved preset, else high)\n"
                          "  --out DIR         the output folder OUT (default: the saved one, else each\n"
                          "                    song's own folder)\n"
                          "  --engine NAME     native or python (default: the saved engine, else native)\n"
                          "  --precision NAME  f32 or bf16: bf16 is about twice as fast where the\n"
                          "                    processor has it and each network passes a check\n"
                          "                    against f32 (once per machine); otherwise, and for\n"
                          "                    a song that gives invalid samples in bf16, f32\n"
                          "                    (default: the saved precision, else f32)\n"
                          "  --format NAME     the files' format: wav-f32 (32-bit float), wav-24, wav-16,\n"
                          "                    flac-24, flac-16, mp3-320 or mp3-v0 (VBR)\n"
                          "                    (default: the saved format, else wav-f32)\n"
                          "  --rate RATE       44100, or source for the source's own rate and length\n"
                          "                    (default: the saved rate, else 44100)\n"
                          "  --recursive       take the audio files of folders' subfolders too\n"
                          "  --json            one JSON object per line for each event (the form used\n"
                          "                    whenever standard output is not a terminal)\n"
                          "  -h, --help        show this help and exit\n"
                          "  --version         show the version and exit\n"
                          "\n"
                          "Settings are read from the window's settings file, never written.\n"
                          "Exit status: 0 when every file was separated, 1 when any failed, 2 on bad\n"
                          "usage, 130 after Ctrl-C (143 after SIGTERM), which leave nothing partial.\n");
}

SeparateCommand parseSeparateArguments(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption stems(QStringLiteral("stems"), QString(), QStringLiteral("LIST"));
    const QCommandLineOption preset(QStringLiteral("preset"), QString(), QStringLiteral("NAME"));
    const QCommandLineOption out(QStringLiteral("out"), QString(), QStringLiteral("DIR"));
    const QCommandLineOption engine(QStringLiteral("engine"), QString(), QStringLiteral("NAME"));
    const QCommandLineOption precision(QStringLiteral("precision"), QString(), QStringLiteral("NAME"));
    const QCommandLineOption format(QStringLiteral("format"), QString(), QStringLiteral("NAME"));
    const QCommandLineOption rate(QStringLiteral("rate"), QString(), QStringLiteral("RATE"));
    const QCommandLineOption recursive(QStringLiteral("recursive"));
    const QCommandLineOption json(QStringLiteral("json"));
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption version(QStringLiteral("version"));
    parser.addOptions({stems, preset, out, engine, precision, format, rate, recursive, json, help, version});
    // The parser takes the program's name first.
    if (!parser.parse(QStringList{QStringLiteral("velmo")} + arguments))
        return badUsage(parser.errorText());

    SeparateCommand command;
    if (parser.isSet(help)) {
        command.action = SeparateCommand::Action::Help;
        return command;
    }
    if (parser.isSet(version)) {
        command.action = SeparateCommand::Action::Version;
        return command;
    }
    SeparateOptions& o = command.options;
    QString error;
    if (parser.isSet(stems)) {
        o.stems = parseStems(parser.value(stems), error);
        if (!o.stems)
            return badUsage(error);
    }
    if (parser.isSet(preset)) {
        const qsizetype index = kPresetNames.indexOf(parser.value(preset).toLower());
        if (index < 0)
            return badUsage(QStringLiteral("unknown preset \"%1\" (choose from %2)")
                                .arg(parser.value(preset), kPresetNames.join(u',')));
        o.presetLabel = QUALITY_PRESETS.at(static_cast<size_t>(index)).label;
    }
    if (parser.isSet(out)) {
        if (parser.value(out).trimmed().isEmpty())
            return badUsage(QStringLiteral("--out names no folder"));
        o.outputDir = parser.value(out);
    }
    auto oneOf = [&](const QCommandLineOption& option, const QStringList& words, std::optional<QString>& into) -> bool {
        if (!parser.isSet(option))
            return true;
        const QString word = parser.value(option).toLower();
        if (!words.contains(word)) {
            error = QStringLiteral("unknown %1 \"%2\" (choose from %3)")
                        .arg(option.names().first(), parser.value(option), words.join(u','));
            return false;
        }
        into = word;
        return true;
    };
    if (!oneOf(engine, {QStringLiteral("native"), QStringLiteral("python")}, o.engine) ||
        !oneOf(precision, {QStringLiteral("f32"), QStringLiteral("bf16")}, o.precision) ||
        !oneOf(format, outputFormatValues().split(u','), o.format) ||
        !oneOf(rate, outputRateValues().split(u','), o.rate))
        return badUsage(error);
    o.recursive = parser.isSet(recursive);
    o.json = parser.isSet(json);
    o.inputs = parser.positionalArguments();
    if (o.inputs.isEmpty())
        return badUsage(QStringLiteral("no FILE or FOLDER to separate"));
    command.action = SeparateCommand::Action::Run;
    return command;
}

} // namespace velmo
