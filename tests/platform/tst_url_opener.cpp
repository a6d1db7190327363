// The desktop opener over a stand-in xdg-open first on PATH: what its exit status says reaches the
// caller.
#include "platform/url_opener.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace bl;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

// The temporary folder goes first on PATH for the whole run, and each data row writes its own
// script into it.
class TestUrlOpener : public QObject {
    Q_OBJECT

    QTemporaryDir m_bin;
    // The PATH from before the run, put back in cleanupTestCase.
    QByteArray m_path;

    // The script stores its first argument in "opened" beside itself and then runs `body`, whose
    // exit status becomes its own. printf adds no newline, so the file can be compared byte for
    // byte.
    void installXdgOpen(const QByteArray& body)
    {
        QFile script(m_bin.filePath(u"xdg-open"_s));
        QVERIFY(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
        script.write("#!/bin/sh\nprintf '%s' \"$1\" > \"$(dirname \"$0\")/opened\"\n" + body + "\n");
        // Closed before use, because Linux refuses to execute a file that is still open for
        // writing.
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

private slots:
    void initTestCase()
    {
        m_path = qgetenv("PATH");
        // Put in front of the old PATH and not in its place, since the script itself needs
        // dirname, sleep and touch.
        qputenv("PATH", QFile::encodeName(m_bin.path()) + ':' + m_path);
    }
    void cleanupTestCase() { qputenv("PATH", m_path); }

    void theExitStatusIsTheAnswer_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("a handler took it") << QByteArray("exit 0") << true;
        QTest::newRow("no method available") << QByteArray("exit 3") << false;
        QTest::newRow("the handler failed") << QByteArray("exit 4") << false;
        QTest::newRow("a browser in the foreground")
            << QByteArray("sleep 1; touch \"$(dirname \"$0\")/closed\"") << true;
    }
    void theExitStatusIsTheAnswer()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, accepted);
        installXdgOpen(body);
        // The last row sleeps for a second, well past these 300 ms, so its acceptance has to come
        // before any exit status exists.
        DesktopUrlOpener opener(300ms);
        const QUrl page(u"https://example.com/sign-in?state=a%20b"_s);
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(opener.open(page), accepted);
        QVERIFY2(timer.elapsed() < 3000, "a browser that stays open does not hold the caller");
        QFile opened(m_bin.filePath(u"opened"_s));
        QVERIFY(opened.open(QIODevice::ReadOnly));
        // The address must arrive still encoded, with %20 and not a space.
        QCOMPARE(opened.readAll(), page.toEncoded());
        if (QTest::currentDataTag() == QByteArrayView("a browser in the foreground")) {
            // The opener lets go of xdg-open once it ends.
            QTRY_VERIFY(QFile::exists(m_bin.filePath(u"closed"_s)));
            QTest::qWait(200);
        }
    }
};

QTEST_GUILESS_MAIN(TestUrlOpener)
#include "tst_url_opener.moc"
