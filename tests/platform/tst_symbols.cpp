/*
 * Checks the symbol table, symbol drawing and font selection by asking Qt what it resolved and by
 * counting painted pixels, so no reference images are needed. The drawing slots share two helpers:
 * one supplies a transparent image, the other counts the pixels that painting has touched. The
 * slots share no members and can run alone or in another order. Two reach outside the process: one
 * walks the source tree named by BL_SOURCE_DIR, the other starts this same executable again under
 * a different font configuration.
 */
#include "platform/fonts.h"
#include "platform/symbols.h"

#include "platform/symbol_scan.h"

#include <QDirIterator>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRawFont>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using namespace bl;
using namespace Qt::StringLiterals;

namespace {

// The fill is needed because a new QImage holds uninitialised pixels, which touchedPixels would
// count as painted.
QImage canvas(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// The comparison adds 0 or 1 per pixel, so a faint antialiased edge pixel counts as much as an
// opaque one.
int touchedPixels(const QImage& image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += qAlpha(image.pixel(x, y)) > 0;
    return count;
}

} // namespace

class TestSymbols : public QObject {
    Q_OBJECT

private slots:
    void everyTableEntryHasAGlyph()
    {
        QVERIFY(Symbols::fontAvailable());
        // QRawFont looks at one physical font without the fallback QFont applies to text, so a
        // glyph borrowed from another family cannot hide a gap.
        const QRawFont font = QRawFont::fromFont(Symbols::font(12));
        QVERIFY(font.isValid());
        // Without a minimum size the loop below would pass on an empty table.
        QVERIFY(Symbols::names().size() > 50);
        for (const QString& name : Symbols::names())
            QVERIFY2(font.supportsCharacter(QChar(*Symbols::codepoint(name))), qPrintable(name));
        QCOMPARE(Symbols::codepoint(u"square.grid.2x2"), std::optional<char16_t>(0xe9b0)); // grid_view
        QCOMPARE(Symbols::codepoint(u"no.such.symbol"), std::nullopt);
    }

    void everySymbolNamedInTheSourcesIsInTheTable()
    {
        // The variable must be set by whoever runs the test; without it the slot fails instead of
        // skipping.
        const QString root = qEnvironmentVariable("BL_SOURCE_DIR");
        QVERIFY(!root.isEmpty());
        QStringList missing;
        int found = 0;
        for (QDirIterator it(root + u"/src"_s, { u"*.cpp"_s, u"*.h"_s }, QDir::Files, QDirIterator::Subdirectories);
             it.hasNext();) {
            const QString path = it.next();
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            for (const QString& name : bl::test::symbolNamesIn(QString::fromUtf8(file.readAll()))) {
                ++found;
                // Misses are collected and checked after the walk, so one run reports them
                // together, each with its file.
                if (!Symbols::contains(name))
                    missing << QDir(root).relativeFilePath(path) + u": "_s + name;
            }
        }
        // A wrong root yields no files and so nothing missing; this count turns that into a
        // failure.
        QVERIFY(found > 0);
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(u", "_s)));
    }

    void theSourceScanFindsSymbolNames()
    {
        // Three names should be found: an argument of Symbols::draw even without a dot, a _sym
        // literal, and a dotted _s string. The other six strings are decoys that look similar,
        // such as a file name, a version and a host.
        const QString source = u"Symbols::draw(p, r, u\"nope\"_s, tint, 12);\n"
                               u"const auto a = u\"bell.slash\"_sym;\n"
                               u"const QString b = u\"chart.spiral.fill\"_s;\n"
                               u"const QString files[] = { u\"settings.json\"_s, u\"com.brightledger.app\"_s,\n"
                               u"    u\"brightledger.ui\"_s, u\"1.2.3\"_s, u\"api.example.com\"_s, u\"plain\"_s };\n"_s;
        const QStringList names = bl::test::symbolNamesIn(source);
        // The exact count, with the three lookups below, shows that no decoy came through.
        QCOMPARE(names.size(), 3);
        QVERIFY(names.contains(u"nope"_s));
        QVERIFY(names.contains(u"bell.slash"_s));
        QVERIFY(names.contains(u"chart.spiral.fill"_s));
    }

    void drawsTintedInsideItsRect()
    {
        QImage image = canvas(40);
        {
            // The inner scope destroys the painter, which finishes painting before the pixels are
            // read.
            QPainter painter(&image);
            Symbols::draw(painter, QRectF(10, 10, 20, 20), u"checkmark.circle.fill"_sym, Qt::red, 16);
        }
        QVERIFY(touchedPixels(image) > 50);
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x) {
                const QRgb px = image.pixel(x, y);
                if (qAlpha(px) == 0)
                    continue;
                // The rect covers pixels 10 to 29; the check accepts 8 to 31, two more on each
                // side.
                QVERIFY(x >= 8 && x < 32 && y >= 8 && y < 32);
                // Pure red has no green at any opacity, so a green value above zero means the
                // glyph was not painted in the tint.
                QCOMPARE(qGreen(px), 0);
            }
    }

    void anUnknownNameDrawsNothingAndIsLoggedOnce()
    {
        QImage image = canvas(40);
        QPainter painter(&image);
        // An expected message that never arrives fails the test, so this line also proves that the
        // first draw warns.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"unknown symbol.*not\\.a\\.symbol"_s));
        Symbols::draw(painter, QRectF(0, 0, 40, 40), u"not.a.symbol", Qt::white, 20);
        // Installed only after the first draw, whose warning is wanted; from here on the same
        // warning is a failure.
        QTest::failOnWarning(QRegularExpression(u"unknown symbol"_s));
        Symbols::draw(painter, QRectF(0, 0, 40, 40), u"not.a.symbol", Qt::white, 20);
        painter.end();
        QCOMPARE(touchedPixels(image), 0);
    }

    void iconHasBothScales()
    {
        const QIcon icon = Symbols::icon(u"gearshape"_sym, Qt::white, 16);
        QCOMPARE(icon.availableSizes().size(), 2);
        // The explicit ratio of 1.0 keeps the result independent of the screen the test runs on.
        QVERIFY(touchedPixels(icon.pixmap(QSize(16, 16), 1.0).toImage()) > 10);
    }

    void fontsResolveToTheDebianFaces()
    {
        QVERIFY2(Fonts::missingFamilies().isEmpty(), qPrintable(Fonts::missingFamilies().join(u", "_s)));
        // QFontInfo reports the face that was matched, while QFont would merely repeat the family
        // asked for.
        QCOMPARE(QFontInfo(Fonts::system(13)).family(), u"Inter"_s);
        QCOMPARE(QFontInfo(Fonts::monospaced(13)).family(), u"JetBrains Mono"_s);
        QCOMPARE(QFontInfo(Fonts::emoji(13)).family(), u"Noto Color Emoji"_s);
        const QFont semibold = Fonts::system(11, FontWeight::semibold);
        QCOMPARE(semibold.pixelSize(), 11);
        QCOMPARE(semibold.weight(), QFont::DemiBold);
        // The line above checks the weight requested, this one the weight of the matched face,
        // which differs when the family has no semibold.
        QCOMPARE(QFontInfo(semibold).weight(), int(QFont::DemiBold));
        QCOMPARE(Fonts::qtWeight(FontWeight::regular), QFont::Weight(400));
        QCOMPARE(Fonts::qtWeight(FontWeight::medium), QFont::Weight(500));
        QCOMPARE(Fonts::qtWeight(FontWeight::bold), QFont::Weight(700));
        // 10.6 has to give 11 and not 10, so the size is rounded, not cut off.
        QCOMPARE(Fonts::system(10.6).pixelSize(), 11); // pixel sizes are whole
    }

    // With fontconfig knowing no folder at all, the faces are loaded from their Debian files.
    void fontsLoadWhenFontconfigKnowsNone()
    {
        // This branch runs in the child process started below, which is given this slot's name
        // alone, so no earlier slot has loaded fonts there.
        if (qEnvironmentVariableIsSet("BL_BARE_FONTCONFIG")) {
            // Shows that the bare configuration took effect, and must come before the Fonts calls,
            // which may add the family.
            QVERIFY(!QFontDatabase::families().contains(u"Inter"_s));
            QVERIFY2(Fonts::missingFamilies().isEmpty(), qPrintable(Fonts::missingFamilies().join(u", "_s)));
            QCOMPARE(QFontInfo(Fonts::system(12)).family(), u"Inter"_s);
            QVERIFY(Symbols::fontAvailable());
            return;
        }
        QTemporaryDir dir;
        QFile config(dir.filePath(u"fonts.conf"_s));
        QVERIFY(config.open(QIODevice::WriteOnly));
        config.write("<?xml version=\"1.0\"?>\n<fontconfig><cachedir>" + dir.filePath(u"cache"_s).toUtf8()
            + "</cachedir></fontconfig>\n");
        config.close();
        QProcess child;
        auto env = QProcessEnvironment::systemEnvironment();
        // Fontconfig reads its configuration when it initialises in a process, so the change needs
        // a fresh one.
        env.insert(u"FONTCONFIG_FILE"_s, config.fileName());
        env.insert(u"BL_BARE_FONTCONFIG"_s, u"1"_s);
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(), { u"fontsLoadWhenFontconfigKnowsNone"_s });
        QVERIFY(child.waitForFinished(60000));
        // On failure the child's merged output becomes the message, which shows the check that
        // failed inside it.
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, child.readAll().constData());
    }

    void aMissingFamilyFallsBack()
    {
        const QFont font = Fonts::make(u"No Such Family Anywhere"_s, 14, FontWeight::medium);
        // A family name alone does not prove that text can be drawn, so the pixels are counted as
        // well.
        QVERIFY(!QFontInfo(font).family().isEmpty());
        QImage image = canvas(80);
        {
            QPainter painter(&image);
            painter.setFont(font);
            painter.setPen(Qt::white);
            painter.drawText(QRectF(0, 0, 80, 80), Qt::AlignCenter, u"Abc 123"_s);
        }
        QVERIFY(touchedPixels(image) > 20);
    }
};

// Fonts and pixmaps need a GUI application object, which this macro creates before the slots run.
QTEST_MAIN(TestSymbols)
#include "tst_symbols.moc"
