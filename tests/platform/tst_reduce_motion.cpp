#include "platform/portal_settings.h"
#include "platform/reduce_motion.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QSignalSpy>
#include <QtTest>

using namespace bl;
using namespace Qt::StringLiterals;

// A stand-in for the desktop's settings portal, on the private session bus of the test.
class FakePortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

public:
    bool animations = true;
    bool answer = true;

public slots:
    QDBusVariant Read(const QString& group, const QString& key, const QDBusMessage& message)
    {
        if (!answer || group != u"org.gnome.desktop.interface"_s || key != u"enable-animations"_s) {
            QDBusConnection(u"portal"_s)
                .send(message.createErrorReply(u"org.freedesktop.portal.Error.NotFound"_s, u"no such key"_s));
            return {};
        }
        // The portal's old method wraps the value twice.
        return QDBusVariant(QVariant::fromValue(QDBusVariant(animations)));
    }

signals:
    void SettingChanged(const QString& group, const QString& key, const QDBusVariant& value);
};

class TestReduceMotion : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The portal has a connection of its own, so calls and signals really cross the bus.
        auto bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, u"portal"_s);
        if (!bus.isConnected())
            QSKIP("no session bus");
        QVERIFY(bus.registerService(u"org.freedesktop.portal.Desktop"_s));
        QVERIFY(bus.registerObject(u"/org/freedesktop/portal/desktop"_s, &m_portal,
            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals));
    }

    void readsAndFollowsTheDesktop()
    {
        m_portal.answer = true;
        m_portal.animations = false;
        ReduceMotion reduce;
        QSignalSpy changed(&reduce, &ReduceMotion::enabledChanged);
        reduce.followDesktop(QDBusConnection::sessionBus());
        QVERIFY(!reduce.enabled()); // the answer comes later: the call does not block
        QVERIFY(changed.wait(5000));
        QCOMPARE(reduce.desktopValue(), std::optional(true));
        QVERIFY(reduce.enabled());

        emit m_portal.SettingChanged(u"org.gnome.desktop.interface"_s, u"enable-animations"_s, QDBusVariant(true));
        QVERIFY(changed.wait(5000));
        QVERIFY(!reduce.enabled());
        // Other keys are not ours.
        emit m_portal.SettingChanged(u"org.gnome.desktop.interface"_s, u"font-name"_s, QDBusVariant(false));
        emit m_portal.SettingChanged(u"org.gnome.desktop.interface"_s, u"enable-animations"_s, QDBusVariant(u"x"_s));
        QVERIFY(!changed.wait(300));
        QCOMPARE(reduce.desktopValue(), std::optional(false));
    }

    void anErrorLeavesTheDesktopUnknown()
    {
        m_portal.answer = false;
        ReduceMotion reduce;
        reduce.followDesktop(QDBusConnection::sessionBus());
        QTest::qWait(300);
        QCOMPARE(reduce.desktopValue(), std::nullopt);
        QVERIFY(!reduce.enabled());
    }

    // Portals put one or two variants around a setting's value (a reply's own variant aside), and a
    // signal's value may come with another: each is taken off.
    void aSettingComesOutOfItsVariants_data()
    {
        QTest::addColumn<int>("layers");
        QTest::newRow("bare") << 0;
        QTest::newRow("one variant") << 1;
        QTest::newRow("two variants") << 2;
        QTest::newRow("three variants") << 3;
    }
    void aSettingComesOutOfItsVariants()
    {
        QFETCH(int, layers);
        QVariant value(uint(1));
        for (int i = 0; i < layers; ++i)
            value = QVariant::fromValue(QDBusVariant(value));
        QCOMPARE(portal_settings::unwrapped(value), QVariant(uint(1)));
    }

private:
    FakePortal m_portal;
};

QTEST_GUILESS_MAIN(TestReduceMotion)
#include "tst_reduce_motion.moc"
