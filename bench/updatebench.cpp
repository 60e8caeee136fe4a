// Figures for the update check:
//   update_idle_rss_mb          resident memory after one ordinary check
//   update_huge_body_peak_mb    the highest resident memory while the server
//                               streams a 1 GiB answer to the manifest request
#include "update/httpsserver.h"

#include "core/common/constants.h"
#include "core/update/updatecheck.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>

namespace {

// A field of /proc/self/status, in MiB.
double statusMiB(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qsizetype(qstrlen(field))).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return -1;
}

// From here on VmHWM counts from the present resident size.
bool resetPeak()
{
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    return clearRefs.open(QIODevice::WriteOnly) && clearRefs.write("5") == 1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    velmo::test::HttpsServer server;
    if (const QString error = server.start(); !error.isEmpty()) {
        std::fprintf(stderr, "update bench: %s\n", qPrintable(error));
        return 1;
    }
    const QByteArray manifest = R"({"version": "1.0.2"})";
    const QString small = QStringLiteral("/velmo/version.json");
    const QString huge = QStringLiteral("/stream/huge.json");
    if (!server.serve(small, manifest) || !server.serve(huge, manifest, qint64(1) << 30))
        return 1;

    velmo::UpdateCheckOptions options;
    options.extraCaCertificates = server.caCertificates();
    options.url = server.url(small);
    // The first check loads TLS and the system's roots: that is the idle figure.
    if (!velmo::check_for_update(velmo::VERSION, options))
        return 1;
    const double idle = statusMiB("VmRSS:");
    if (!resetPeak())
        return 1;
    options.url = server.url(huge);
    if (velmo::check_for_update(velmo::VERSION, options)) {
        std::fprintf(stderr, "update bench: the 1 GiB answer was taken for a manifest\n");
        return 1;
    }
    std::printf("update_idle_rss_mb: %.1f\n", idle);
    std::printf("update_huge_body_peak_mb: %.1f\n", statusMiB("VmHWM:"));
    return 0;
}
