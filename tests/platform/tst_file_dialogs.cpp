// Runs on the private session bus of dbus-run-session: the file dialogs through a desktop portal
// that answers on the bus, and Qt's own where none does.
#include "platform/gui/file_dialogs.h"
#include "platform/gui/portal_file_chooser.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QFileDialog>
#include <QTimer>
#include <QtTest>

using namespace bl;
using namespace Qt::StringLiterals;

namespace {

const QString kService = u"org.freedesktop.portal.Desktop"_s;
const QString kPath = u"/org/freedesktop/portal/desktop"_s;

// A file chooser portal on its own connection: keeps each call and answers it as told.
class FakePortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.FileChooser")

public:
    explicit FakePortal(QDBusConnection bus)
        : m_bus(std::move(bus))
    {
    }

    // The arguments of one call as they came over the bus, for the test to compare afterwards.
    struct Call {
        QString method;
        QString parent;
        QString title;
        QVariantMap options;
    };
    QList<Call> calls;
    // Goes out as the first value of the Response signal: 0 for a choice, 1 for a cancelled
    // dialog.
    uint code = 0;
    // Left empty, the response carries no "uris" entry at all.
    QString uri;

public slots:
    // Qt fills in the trailing QDBusMessage itself; it is no part of the D-Bus signature. answer()
    // needs it for the caller's bus name.
    QDBusObjectPath OpenFile(
        const QString& parent, const QString& title, const QVariantMap& options, const QDBusMessage& message)
    {
        return answer(u"OpenFile"_s, parent, title, options, message);
    }
    QDBusObjectPath SaveFile(
        const QString& parent, const QString& title, const QVariantMap& options, const QDBusMessage& message)
    {
        return answer(u"SaveFile"_s, parent, title, options, message);
    }

private:
    // Records the call and returns the path of a request object, on which the answer follows as a
    // signal. The path is made from the caller's bus name and its token: ":1.42" with token "t"
    // gives ".../request/1_42/t". A caller can work this out beforehand and listen before it
    // calls.
    QDBusObjectPath answer(const QString& method, const QString& parent, const QString& title,
        const QVariantMap& options, const QDBusMessage& message)
    {
        calls.append({ method, parent, title, options });
        // Neither the leading colon nor the dots of a unique bus name may stand in an object path.
        QString sender = message.service().mid(1);
        sender.replace(u'.', u'_');
        const QString handle = u"/org/freedesktop/portal/desktop/request/%1/%2"_s.arg(
            sender, options.value(u"handle_token"_s).toString());
        // The user answers later, after the call has returned.
        QTimer::singleShot(20, this, [this, handle] {
            // Sent from the request's path, not the portal's, so that it reaches whoever listens
            // for this one request.
            QDBusMessage response
                = QDBusMessage::createSignal(handle, u"org.freedesktop.portal.Request"_s, u"Response"_s);
            QVariantMap results;
            if (!uri.isEmpty())
                results.insert(u"uris"_s, QStringList { uri });
            response << code << results;
            m_bus.send(response);
        });
        // The reply to the call holds just the handle; the choice comes with the signal.
        return QDBusObjectPath(handle);
    }

    // Copies of a QDBusConnection refer to the same connection, so the signal leaves from the one
    // the portal is registered on.
    QDBusConnection m_bus;
};

} // namespace

// The rows of the portal test take the service name and give it back, which the last test builds
// on: it needs a bus with no portal.
class TestFileDialogs : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"), "run under dbus-run-session");
        QVERIFY(QDBusConnection::sessionBus().isConnected());
        // With the name already taken, the fake could not register and the last test would not get
        // Qt's dialog.
        QVERIFY2(!QDBusConnection::sessionBus().interface()->isServiceRegistered(kService).value(),
            "a portal already runs on this bus; run under dbus-run-session");
    }

    void thePortalAnswers_data()
    {
        QTest::addColumn<bool>("save");
        QTest::addColumn<uint>("code");
        QTest::addColumn<QString>("uri");
        QTest::addColumn<std::optional<QString>>("chosen");
        QTest::newRow("a folder") << false << 0u << u"file:///home/u/acme"_s << std::optional(u"/home/u/acme"_s);
        QTest::newRow("a folder, cancelled") << false << 1u << QString() << std::optional<QString>();
        // The portal hands back "chart"; the suffix from the options makes it "chart.png".
        QTest::newRow("a file named without its suffix")
            << true << 0u << u"file:///home/u/chart"_s << std::optional(u"/home/u/chart.png"_s);
        QTest::newRow("a file, cancelled") << true << 1u << QString() << std::optional<QString>();
    }

    void thePortalAnswers()
    {
        QFETCH(bool, save);
        QFETCH(uint, code);
        QFETCH(QString, uri);
        QFETCH(std::optional<QString>, chosen);
        // A named connection gives the portal a bus name apart from the default connection's. It
        // is closed at the end of the row, so that the next row opens a fresh one under the same
        // name.
        QDBusConnection portalBus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, u"portal"_s);
        FakePortal portal(portalBus);
        portal.code = code;
        portal.uri = uri;
        QVERIFY(portalBus.registerObject(kPath, &portal, QDBusConnection::ExportAllSlots));
        QVERIFY(portalBus.registerService(kService));
        QWidget window;
        window.show();
        // A Qt dialog opening instead is closed at once, and counted.
        int toolkit = 0;
        // A timer has to do this, because the calls below return the choice itself and so hold up
        // the test until there is one. Events keep running meanwhile, which the fake's delayed
        // answer needs as well.
        QTimer watch;
        connect(&watch, &QTimer::timeout, this, [&toolkit] {
            if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
                ++toolkit;
                dialog->reject();
            }
        });
        watch.start(50);

        DesktopFileDialogs dialogs;
        const std::optional<QString> got = save
            ? dialogs.saveFile(&window, SaveFileOptions { u"Save Chart"_s, u"chart.png"_s, u"PNG image"_s, u"png"_s })
            : dialogs.chooseFolder(&window, FolderDialogOptions { u"Load"_s, u"Pick the app's folder."_s });
        QCOMPARE(got, chosen);
        QCOMPARE(toolkit, 0);
        QCOMPARE(portal.calls.size(), 1);
        const FakePortal::Call& call = portal.calls.constFirst();
        QCOMPARE(call.method, save ? u"SaveFile"_s : u"OpenFile"_s);
        // Compared with the chooser's own result, since the text depends on the window system.
        QCOMPARE(call.parent, PortalFileChooser::parentWindow(&window));
        QVERIFY(call.options.value(u"modal"_s).toBool());
        if (save) {
            QCOMPARE(call.title, u"Save Chart"_s);
            QCOMPARE(call.options.value(u"current_name"_s).toString(), u"chart.png"_s);
        } else {
            // For a folder the message becomes the dialog's title, and the options' title becomes
            // the label of the accept button.
            QCOMPARE(call.title, u"Pick the app's folder."_s);
            QVERIFY(call.options.value(u"directory"_s).toBool());
            QCOMPARE(call.options.value(u"accept_label"_s).toString(), u"Load"_s);
        }

        // Gives the name back so that the next row can register it and the last test finds no
        // portal.
        portalBus.unregisterService(kService);
        portalBus.unregisterObject(kPath);
        QDBusConnection::disconnectFromBus(u"portal"_s);
    }

    // No portal on the bus: Qt's dialog opens instead, in the colours of the window it opens over.
    void withoutAPortalQtsDialogOpensInTheWindowsColours()
    {
        QWidget window;
        // Set on this window and not on the application, so the dialog has to take the colours
        // from the window it is given.
        QPalette dark = window.palette();
        dark.setColor(QPalette::Window, QColor(30, 30, 32));
        dark.setColor(QPalette::WindowText, QColor(240, 240, 245));
        dark.setColor(QPalette::Base, QColor(44, 44, 47));
        window.setPalette(dark);
        window.show();
        QPalette seen;
        int shown = 0;
        QTimer watch;
        connect(&watch, &QTimer::timeout, this, [&] {
            if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
                ++shown;
                // Copied while the dialog is open, as it may be gone once chooseFolder() returns.
                seen = dialog->palette();
                dialog->reject();
            }
        });
        watch.start(50);

        DesktopFileDialogs dialogs;
        QCOMPARE(dialogs.chooseFolder(&window, FolderDialogOptions { u"Load"_s, u"Pick the app's folder."_s }),
            std::nullopt);
        // One dialog opened, and rejecting it came back as no choice.
        QCOMPARE(shown, 1);
        QCOMPARE(seen.color(QPalette::Window), QColor(30, 30, 32));
        QCOMPARE(seen.color(QPalette::Base), QColor(44, 44, 47));
    }
};

QTEST_MAIN(TestFileDialogs)
#include "tst_file_dialogs.moc"
