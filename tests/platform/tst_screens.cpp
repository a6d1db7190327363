/*
 * Compares connectedScreens() and screenInfo() with what QGuiApplication reports, and
 * displayNumber() with known hashes. It needs a GUI application with at least one screen.
 */
#include "platform/screens.h"

#include <QGuiApplication>
#include <QScreen>
#include <QtTest>

using namespace bl;

class TestScreens : public QObject {
    Q_OBJECT
private slots:
    void connectedScreensStartWithThePrimary()
    {
        const QList<ScreenInfo> screens = connectedScreens();
        QCOMPARE(screens.size(), QGuiApplication::screens().size());
        QVERIFY(!screens.isEmpty());
        const QScreen* primary = QGuiApplication::primaryScreen();
        // The order is part of the contract: callers may take the first entry as the primary
        // screen.
        QCOMPARE(screens.first().name, primary->name());
        QCOMPARE(screens.first().frame, QRectF(primary->geometry()));
        QCOMPARE(screens.first().visibleFrame, QRectF(primary->availableGeometry()));
    }

    void linuxScreensHaveNoNotch()
    {
        const ScreenInfo info = screenInfo(*QGuiApplication::primaryScreen());
        QCOMPARE(info.safeAreaTopInset, 0.0);
        QVERIFY(!info.auxiliaryTopLeftArea);
        QVERIFY(!info.auxiliaryTopRightArea);
    }

    void displayNumbers()
    {
        // FNV-1a's published test vectors.
        QCOMPARE(displayNumber(QStringLiteral("a")), 0xe40c292cu);
        QCOMPARE(displayNumber(QStringLiteral("foobar")), 0xbf9cf968u);
        QVERIFY(displayNumber(QStringLiteral("DP-1")) != displayNumber(QStringLiteral("DP-2")));
        // An empty name has to come out as false, although FNV-1a itself turns empty input into
        // its non-zero starting value 0x811c9dc5.
        QVERIFY(!displayNumber(QString()));
        const QScreen& primary = *QGuiApplication::primaryScreen();
        // The number comes from the screen's name, not from its position in the list.
        QCOMPARE(screenInfo(primary).number, displayNumber(primary.name()));
    }
};

QTEST_MAIN(TestScreens)
#include "tst_screens.moc"
