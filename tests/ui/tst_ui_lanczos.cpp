// The logo's resampler: a separable Lanczos-3 filter, checked on images whose
// right answer is known, and the logo that ships with the application.

#include "window/lanczos.h"

#include <QImage>
#include <QTest>

using namespace velmo;

namespace {

QImage filled(int width, int height, QColor colour)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

} // namespace

class TestLanczos : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void anySizeBecomesTheAskedSize_data()
    {
        QTest::addColumn<QSize>("from");
        QTest::addColumn<QSize>("to");
        QTest::newRow("shrink square") << QSize(256, 256) << QSize(24, 24);
        QTest::newRow("wide to square") << QSize(100, 20) << QSize(24, 24);
        QTest::newRow("tall to square") << QSize(7, 90) << QSize(24, 24);
        QTest::newRow("grow") << QSize(3, 5) << QSize(24, 24);
        QTest::newRow("one pixel") << QSize(1, 1) << QSize(24, 24);
    }

    void anySizeBecomesTheAskedSize()
    {
        QFETCH(QSize, from);
        QFETCH(QSize, to);
        // A flat colour stays that colour everywhere: the weights add up to one.
        const QImage out =
            lanczosResize(filled(from.width(), from.height(), QColor(200, 60, 30)), to.width(), to.height());
        QCOMPARE(out.size(), to);
        for (int y = 0; y < out.height(); ++y) {
            for (int x = 0; x < out.width(); ++x)
                QCOMPARE(out.pixelColor(x, y), QColor(200, 60, 30));
        }
    }

    void sameSizeIsUnchanged()
    {
        // At scale 1 the kernel is 1 at the pixel itself and 0 at its neighbours.
        QImage image(9, 7, QImage::Format_ARGB32);
        for (int y = 0; y < 7; ++y) {
            for (int x = 0; x < 9; ++x)
                image.setPixelColor(x, y, QColor((x * 37 + y * 11) % 256, (x * 5) % 256, (y * 40) % 256, 255));
        }
        QCOMPARE(lanczosResize(image, 9, 7), image);
    }

    void halvingAveragesStripes()
    {
        // Alternating black and white columns halved: every pixel is mid grey.
        QImage stripes(48, 4, QImage::Format_ARGB32);
        for (int x = 0; x < 48; ++x) {
            for (int y = 0; y < 4; ++y)
                stripes.setPixelColor(x, y, x % 2 ? Qt::white : Qt::black);
        }
        const QImage out = lanczosResize(stripes, 24, 4);
        for (int x = 2; x < 22; ++x)
            QVERIFY2(std::abs(qGray(out.pixel(x, 2)) - 128) <= 1, qPrintable(QString::number(qGray(out.pixel(x, 2)))));
    }

    void edgesRingAsLanczosDoes()
    {
        // Upscaling a step overshoots beside it: the lobes of the kernel, which
        // a bilinear filter does not have. The overshoot is clipped to white
        // on the bright side and shows as a dip below the dark level.
        QImage step(8, 1, QImage::Format_ARGB32);
        for (int x = 0; x < 8; ++x)
            step.setPixelColor(x, 0, x < 4 ? QColor(100, 100, 100) : QColor(160, 160, 160));
        const QImage out = lanczosResize(step, 32, 1);
        int darkest = 255;
        for (int x = 0; x < 16; ++x)
            darkest = std::min(darkest, qRed(out.pixel(x, 0)));
        QVERIFY2(darkest < 100, qPrintable(QString::number(darkest)));
        QCOMPARE(qRed(out.pixel(0, 0)), 100);
        QCOMPARE(qRed(out.pixel(31, 0)), 160);
    }

    void transparentPixelsLendNoColour()
    {
        // Half opaque blue, half fully transparent red: no red shows anywhere.
        QImage image(40, 40, QImage::Format_ARGB32);
        for (int y = 0; y < 40; ++y) {
            for (int x = 0; x < 40; ++x)
                image.setPixelColor(x, y, x < 20 ? QColor(0, 0, 255, 255) : QColor(255, 0, 0, 0));
        }
        const QImage out = lanczosResize(image, 24, 24);
        for (int x = 0; x < 24; ++x) {
            const QColor c = out.pixelColor(x, 12);
            if (c.alpha() > 0)
                QCOMPARE(c.red(), 0);
        }
        QCOMPARE(out.pixelColor(2, 12), QColor(0, 0, 255));
        QCOMPARE(out.pixelColor(22, 12).alpha(), 0);
    }

    void nothingFromNothing()
    {
        QVERIFY(lanczosResize(QImage(), 24, 24).isNull());
        QVERIFY(lanczosResize(filled(4, 4, Qt::red), 0, 24).isNull());
        QVERIFY(lanczosResize(filled(4, 4, Qt::red), 24, -1).isNull());
    }

    void shippedLogoIsASquarePng()
    {
        QImage logo;
        QVERIFY(logo.load(QStringLiteral(VELMO_SOURCE_DIR "/resources/qz_logo.png"), "PNG"));
        QCOMPARE(logo.width(), logo.height());
        QVERIFY(logo.hasAlphaChannel());
        const QImage small = lanczosResize(logo, 24, 24);
        // Transparent corners around the dark square, bars inside it.
        QCOMPARE(small.pixelColor(0, 0).alpha(), 0);
        const QColor square = small.pixelColor(12, 2);
        QVERIFY2(square.alpha() > 240 && std::abs(square.red() - 0x2E) < 8, qPrintable(square.name(QColor::HexArgb)));
        QVERIFY(qGray(small.pixel(7, 12)) > 160);
    }
};

QTEST_MAIN(TestLanczos)
#include "tst_ui_lanczos.moc"
