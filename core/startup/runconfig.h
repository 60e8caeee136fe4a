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
//
// A packaged tree that belongs to the system's package manager (the Debian
// package) carries a second marker, "velmo.system", beside the first: nobody but
// the package manager writes there, so each user's settings file goes to the
// user's configuration folder ($XDG_CONFIG_HOME/velmo, ~/.config/velmo) and the
// error log to the user's data folder ($XDG_DATA_HOME/velmo,
// ~/.local/share/velmo); the writers create these folders when they first write.
// A marker, not a test of whether the folder is writable: root can write into
// the installed tree, and files left there would outlive a purge.
struct RunConfig {
    bool bundled = false;
    // Holds the settings file, and the error log unless logDir is set.
    QString appDir;
    QString resourceDir;
    // Holds the error log when that is not the application directory.
    QString logDir = {};

    QString errorLogDir() const { return logDir.isEmpty() ? appDir : logDir; }
    // The error log, "qz_velmo_error.log" in errorLogDir().
    QString errorLogPath() const;
    // The settings file, SETTINGS_FILE_NAME in appDir.
    QString settingsPath() const;
    // The logo, "qz_logo.png" in resourceDir (the window's icon, the notices').
    QString logoPath() const;

    static RunConfig detect(const QString& executableDir);
    static RunConfig development(const QString& executableDir);
};

} // namespace velmo
