// Save Settings without the window, for the checks that must run as a user other
// than root: stores the stems "bass", the preset "High (2.5x)" and no output
// folder into the settings file named by the one argument. Exits 0 when the save
// succeeded, 1 when it did not, 64 when called wrongly.
#include "core/settings/settingsfile.h"

#include <QFile>

int main(int argc, char** argv)
{
    if (argc != 2)
        return 64;
    const bool saved = velmo::saveSelections(QFile::decodeName(argv[1]), {QStringLiteral("bass")},
                                             QStringLiteral("High (2.5x)"), QString());
    return saved ? 0 : 1;
}
