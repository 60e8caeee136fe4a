// The settings file as Velmo reads it, from a file of any bytes: a file that
// cannot be read leaves every setting at its default, the settings read at
// start-up hold the selections the file holds, the stems it names come in
// STEMS's order, and a save keeps every other section while the selections read
// back as they were saved.

#include "core/common/constants.h"
#include "core/common/failure.h"
#include "core/settings/inifile.h"
#include "core/settings/settingsfile.h"
#include "core/settings/startsettings.h"
#include "fuzzcheck.h"
#include "inicompare.h"

#include <QFile>
#include <QTemporaryDir>

using namespace velmo;
using velmo::fuzz::require;
using velmo::fuzz::sameIniDocument;

namespace {

const QTemporaryDir& folder()
{
    static const QTemporaryDir dir;
    return dir;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    require(folder().isValid(), "a scratch folder exists");
    const QByteArray bytes = fuzz::bytesOf(data, size);
    const QString path = folder().filePath(SETTINGS_FILE_NAME);
    {
        QFile file(path);
        require(file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size(),
                "the settings file can be written");
    }

    std::optional<StoredSelections> stored;
    bool readable = true;
    try {
        stored = readStoredSelections(path);
    } catch (const Failure&) {
        readable = false;
    }
    const StartSettings settings = readStartSettings(path);
    if (!readable) {
        require(settings.checkUpdates, "an unreadable file leaves the update check on");
        require(settings.engine == EngineKind::Native, "an unreadable file names no engine");
        require(!settings.bf16, "an unreadable file asks for no precision");
    }
    require(settings.selections.has_value() == stored.has_value(), "start-up finds the selections the file holds");
    if (stored) {
        require(settings.selections->stems == stored->stems && settings.selections->quality == stored->quality &&
                    settings.selections->outputDir == stored->outputDir,
                "start-up reads the selections as they are stored");
    }

    QStringList stems;
    if (stored && stored->stems) {
        stems = stemsFromSetting(*stored->stems);
        qsizetype last = -1;
        for (const QString& stem : stems) {
            const qsizetype at = STEMS.indexOf(stem);
            require(at > last, "stems come once each, in STEMS's order");
            last = at;
        }
    }

    const IniDocument before = recoverIniFile(path);
    const QString quality = stored && stored->quality ? *stored->quality : QString();
    const QString outputDir = stored && stored->outputDir ? *stored->outputDir : QString::fromUtf8(bytes.left(64));
    require(saveSelections(path, stems, quality, outputDir), "the selections can be saved");
    const std::optional<StoredSelections> saved = readStoredSelections(path);
    require(saved && saved->stems && saved->quality && saved->outputDir, "a saved file holds every selection");
    require(stemsFromSetting(*saved->stems) == stems, "the stems read back as saved");
    require(*saved->quality == iniTrimmed(quality), "the preset reads back as saved");
    require(*saved->outputDir == iniTrimmed(outputDir), "the output folder reads back as saved");
    require(sameIniDocument(readIniFile(path), before, SETTINGS_SECTION), "a save keeps every other section");
    return 0;
}
