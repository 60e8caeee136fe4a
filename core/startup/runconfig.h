#pragma once

#include <QString>

namespace velmo {

// Which of the two run configurations this process is in, and where it finds
// its files. Fixed for the life of the process; tests build their own.
//
// The packaged build is recognised by a marker file "velmo.bundle" beside the
// executable (the install step writes it). Its application directory is the
// executable's folder and its resource directory the "resources" folder there.
// Anything else is a development run: its application directory (settings file,
// error log) is the executable's folder in the build tree, so running from a
// checkout never writes into the sources; its resource directory, where only the
// logo is looked up, is the source tree's resources/, made known at build time.
struct RunConfig {
    bool bundled = false;
    QString appDir;
    QString resourceDir;

    static RunConfig detect(const QString& executableDir);
    static RunConfig development(const QString& executableDir);
};

} // namespace velmo
