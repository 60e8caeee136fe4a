// The Windows display interfaces played by the test: the screens of 96 to 192
// DPI, and each step failing or missing in turn.

#include "core/startup/displayscaling.h"

#include <QTest>

#include <optional>

using namespace velmo;

namespace {

// Any value but zero would do, since zero is how getDC reports failure. The tests look for it
// again in the later calls.
constexpr std::uintptr_t SCREEN_DC = 0x5C;

// A screen whose interfaces record how they were called.
struct FakeScreen {
    // The defaults describe a working screen at 96 DPI, so a test sets only the part it wants to
    // differ.
    int dpi = 96;
    bool awarenessPresent = true;
    bool getDcPresent = true;
    bool getDcFails = false;
    bool capsPresent = true;
    bool releasePresent = true;

    // Every call is appended with its arguments, so a test can check how often and with what
    // values an interface was used, and that it was not used.
    QList<int> awareness;
    QList<std::uintptr_t> dcWindows;
    QList<std::pair<std::uintptr_t, int>> capsAsked;
    QList<std::pair<std::uintptr_t, std::uintptr_t>> released;

    // The functions capture this object, so it must stay in place for as long as the returned
    // value is used. The "Present" flags count when api() is called, whereas dpi and getDcFails
    // are read at each later call.
    DisplayApi api()
    {
        DisplayApi api;
        if (awarenessPresent)
            api.setProcessDpiAwareness = [this](int value) { awareness << value; };
        if (getDcPresent)
            api.getDC = [this](std::uintptr_t window) {
                dcWindows << window;
                // The request is recorded even when it fails, so a failed getDC can be told from
                // one that was never tried.
                return getDcFails ? std::uintptr_t{0} : SCREEN_DC;
            };
        if (capsPresent)
            api.getDeviceCaps = [this](std::uintptr_t dc, int index) {
                capsAsked << std::pair{dc, index};
                return dpi;
            };
        if (releasePresent)
            api.releaseDC = [this](std::uintptr_t window, std::uintptr_t dc) {
                released << std::pair{window, dc};
                return 1;
            };
        return api;
    }
};

} // namespace

// The interfaces are played by FakeScreen, so the scaling rules can be tested on any system; only
// the last test asks for the real ones.
class TestDisplayScaling : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void factorIsDpiOver96_data()
    {
        QTest::addColumn<int>("dpi");
        QTest::addColumn<double>("factor");
        // The factor is the DPI divided by 96, for example 120 / 96 = 1.25. The four results are
        // exact binary fractions.
        QTest::newRow("96") << 96 << 1.0;
        QTest::newRow("120") << 120 << 1.25;
        QTest::newRow("144") << 144 << 1.5;
        QTest::newRow("192") << 192 << 2.0;
    }

    void factorIsDpiOver96()
    {
        QFETCH(int, dpi);
        QFETCH(double, factor);
        FakeScreen screen;
        screen.dpi = dpi;
        const std::optional<double> declared = declareDpiAwareness(screen.api());
        QVERIFY(declared);
        QCOMPARE(*declared, factor);

        // System DPI aware; the whole screen's context, asked for LOGPIXELSX,
        // and handed back with the null window.
        QCOMPARE(screen.awareness, QList<int>{1});
        // Comparing the complete list proves a single call as well as its argument. This has to
        // happen before readDpiFactor below adds its own entries.
        QCOMPARE(screen.dcWindows, QList<std::uintptr_t>{0});
        // The outer parentheses keep the macro from splitting its arguments at the commas inside
        // the braces.
        QCOMPARE(screen.capsAsked, (QList<std::pair<std::uintptr_t, int>>{{SCREEN_DC, 88}}));
        QCOMPARE(screen.released, (QList<std::pair<std::uintptr_t, std::uintptr_t>>{{0, SCREEN_DC}}));

        // The file list reads the same factor again, without declaring anything.
        const std::optional<double> again = readDpiFactor(screen.api());
        QVERIFY(again);
        QCOMPARE(*again, factor);
        // Still the one entry from declareDpiAwareness. Had the second reading declared awareness
        // again, there would be two.
        QCOMPARE(screen.awareness.size(), 1);
    }

    void missingAwarenessAbandonsStartUpScaling()
    {
        FakeScreen screen;
        screen.dpi = 144;
        screen.awarenessPresent = false;
        // The remaining three calls are present and the screen has 144 DPI, so carrying on would
        // give 1.5. No factor and no request for a context show that the missing first step ends
        // the attempt.
        QVERIFY(!declareDpiAwareness(screen.api()));
        QVERIFY(screen.dcWindows.isEmpty());
    }

    void failingStepsGiveNoFactor_data()
    {
        QTest::addColumn<bool>("getDcPresent");
        QTest::addColumn<bool>("getDcFails");
        QTest::addColumn<bool>("capsPresent");
        QTest::addColumn<bool>("releasePresent");
        QTest::addColumn<int>("dpi");
        QTest::addColumn<bool>("released");
        // The rows with a missing or failing call keep 144 DPI, which alone would give 1.5. The
        // lack of a factor can then come only from that call.
        QTest::newRow("no GetDC") << false << false << true << true << 144 << false;
        // A context of zero was never obtained, so there is nothing to hand back.
        QTest::newRow("GetDC fails") << true << true << true << true << 144 << false;
        QTest::newRow("no GetDeviceCaps") << true << false << false << true << 144 << false;
        QTest::newRow("no ReleaseDC") << true << false << true << false << 144 << false;
        // A context that was got is released even when its answer is useless.
        QTest::newRow("DPI of 0") << true << false << true << true << 0 << true;
        // A plain division would give -1 here. The answer has to be rejected, but only after the
        // context has been released.
        QTest::newRow("negative DPI") << true << false << true << true << -96 << true;
    }

    void failingStepsGiveNoFactor()
    {
        QFETCH(bool, getDcPresent);
        QFETCH(bool, getDcFails);
        QFETCH(bool, capsPresent);
        QFETCH(bool, releasePresent);
        QFETCH(int, dpi);
        QFETCH(bool, released);
        FakeScreen screen;
        screen.getDcPresent = getDcPresent;
        screen.getDcFails = getDcFails;
        screen.capsPresent = capsPresent;
        screen.releasePresent = releasePresent;
        screen.dpi = dpi;
        // Both ways of asking for the factor must cope with the same failure. They share one
        // screen, so its lists hold the calls of both, and the checks below ask whether there were
        // any, not how many.
        QVERIFY(!declareDpiAwareness(screen.api()));
        QVERIFY(!readDpiFactor(screen.api()));
        QCOMPARE(!screen.released.isEmpty(), released);
        // Without all three calls no context is taken that could not be given back.
        if (!getDcPresent || !capsPresent || !releasePresent)
            QVERIFY(screen.dcWindows.isEmpty());
    }

    void thisSystemHasNoneOfTheInterfaces()
    {
#ifdef _WIN32
        QSKIP("Windows has the interfaces");
#else
        const DisplayApi api = nativeDisplayApi();
        // Outside Windows all four functions are empty. The declaration has to accept that and
        // give no factor instead of calling one of them.
        QVERIFY(!api.setProcessDpiAwareness && !api.getDC && !api.getDeviceCaps && !api.releaseDC);
        QVERIFY(!declareDpiAwareness(api));
#endif
    }
};

QTEST_GUILESS_MAIN(TestDisplayScaling)
#include "tst_displayscaling.moc"
