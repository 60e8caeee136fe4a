// Figures for the update check:
//   update_idle_rss_mb          resident memory after one ordinary check
//   update_huge_body_peak_mb    the highest resident memory while the server
//                               streams a 1 GiB answer to the manifest request
#include "update/httpsserver.h"

#include "core/common/constants.h"
#include "core/update/updatecheck.h"
#include "support/testsupport.h"

#include <QCoreApplication>

#include <cstdio>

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
    const double idle = velmo::test::processStatusMiB("VmRSS:");
    if (!velmo::test::resetPeakMemory())
        return 1;
    options.url = server.url(huge);
    if (velmo::check_for_update(velmo::VERSION, options)) {
        std::fprintf(stderr, "update bench: the 1 GiB answer was taken for a manifest\n");
        return 1;
    }
    std::printf("update_idle_rss_mb: %.1f\n", idle);
    std::printf("update_huge_body_peak_mb: %.1f\n", velmo::test::processStatusMiB("VmHWM:"));
    return 0;
}
