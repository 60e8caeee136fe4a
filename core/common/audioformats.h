#pragma once

#include <QString>
#include <QStringList>

#include <array>

namespace velmo {

// An audio format Velmo takes: the name the open dialog shows and its file name
// extensions, lower case and without the dot.
struct AudioFormat {
    QString name;
    QStringList extensions;
};

// The one list of the audio files Velmo takes, in the order the open dialog
// offers them; the drop rule and the dialog's filter are both made from it.
inline const std::array<AudioFormat, 4> AUDIO_FORMATS = {{
    {QStringLiteral("WAV"), {QStringLiteral("wav")}},
    {QStringLiteral("AIFF"), {QStringLiteral("aif"), QStringLiteral("aiff")}},
    {QStringLiteral("MP3"), {QStringLiteral("mp3")}},
    {QStringLiteral("FLAC"), {QStringLiteral("flac")}},
}};

// Every format's extensions in table order, lower case with the dot (".wav", ...).
QStringList audioExtensions();

// The open dialog's type filters, the one for all audio files first:
// "Audio Files (*.wav *.aif ...);;WAV (*.wav);;AIFF (*.aif *.aiff);;...".
QString audioFileDialogFilter();

} // namespace velmo
