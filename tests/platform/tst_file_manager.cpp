// Runs on the private session bus of dbus-run-session.
#include "platform/desktop/file_manager.h"
#include "support/recording_url_opener.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QTemporaryDir>
#include <QtTest>

using namespace bl;
using namespace Qt::StringLiterals;

namespace {

const QString kService = u"org.freedesktop.FileManager1"_s;

// A file manager on the bus that keeps what it was asked to show.
class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    // Added to rather than replaced, so a request made twice would fail the comparison.
    QStringList shown;

public slots:
    // Exported as a D-Bus method under this very name and signature, so both have to match what a
    // client of the interface calls.
    void ShowItems(const QStringList& uris, const QString& startupId)
    {
        Q_UNUSED(startupId);
        shown += uris;
    }
};

} // namespace

class TestFileManager : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    // The tests create neither this file nor its folders; they compare URLs.
    QString logFile() const { return m_dir.filePath(u"logs/custom-apps/acme.log"_s); }

private slots:
    void initTestCase()
    {
        QVERIFY2(qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"), "run under dbus-run-session");
        QVERIFY(QDBusConnection::sessionBus().isConnected());
        // Another owner of the name would answer in place of the fake, and the first test needs
        // the name free.
        QVERIFY2(!QDBusConnection::sessionBus().interface()->isServiceRegistered(kService).value(),
            "a file manager already runs on this bus; run under dbus-run-session");
    }

    void withoutAFileManagerTheFolderOpens()
    {
        test::RecordingUrlOpener browser;
        DesktopFileManager files(browser);
        files.showItem(logFile());
        // The fallback opens the folder that holds the file, not the file. QTRY_COMPARE keeps
        // events running, as the answer from the bus may come later.
        QTRY_COMPARE(browser.opened, QList { QUrl::fromLocalFile(m_dir.filePath(u"logs/custom-apps"_s)) });
    }

    void theFileManagerShowsTheFileItself()
    {
        FakeFileManager fake;
        QDBusConnection bus = QDBusConnection::sessionBus();
        QVERIFY(bus.registerObject(u"/org/freedesktop/FileManager1"_s, &fake, QDBusConnection::ExportAllSlots));
        QVERIFY(bus.registerService(kService));

        test::RecordingUrlOpener browser;
        DesktopFileManager files(browser);
        files.showItem(logFile());
        QTRY_COMPARE(fake.shown, QStringList { QUrl::fromLocalFile(logFile()).toString() });
        // Leaves time for a late fallback to show; without the wait, an empty list would prove
        // little.
        QTest::qWait(100);
        QVERIFY(browser.opened.isEmpty());

        // Done before the fake goes out of scope, and leaves the bus without a file manager again.
        bus.unregisterService(kService);
        bus.unregisterObject(u"/org/freedesktop/FileManager1"_s);
    }
};

QTEST_GUILESS_MAIN(TestFileManager)
#include "tst_file_manager.moc"
