#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace velmo {

// What `velmo separate` was asked for. An option left out is empty: its value
// then comes from the saved settings, else from the window's own default.
struct SeparateOptions {
    QStringList inputs;                 // files and folders, as given
    std::optional<QStringList> stems;   // in STEMS order
    std::optional<QString> presetLabel; // a QUALITY_PRESETS label
    std::optional<QString> outputDir;
    std::optional<QString> engine;    // "native" or "python"
    std::optional<QString> precision; // "f32" or "bf16"
    std::optional<QString> format;    // an OutputFormat's value
    std::optional<QString> rate;      // an OutputRate's value
    bool recursive = false;
    bool json = false;
};

struct SeparateCommand {
    enum class Action { Run, Help, Version, BadUsage };
    Action action = Action::BadUsage;
    SeparateOptions options;
    QString error; // with BadUsage: what was wrong, one line
};

// Parses the arguments that follow "separate".
SeparateCommand parseSeparateArguments(const QStringList& arguments);

// The text of --help.
QString separateHelpText();

} // namespace velmo
