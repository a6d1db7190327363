/*
 * Tests the desktop entry that starts the program at login, from the quoting of its path to the
 * file on disk. desktopExecValue() is checked by itself on a table of paths; XdgAutostart is then
 * switched on and off inside a temporary home, and its output is given to desktop-file-validate.
 * Tests that write an entry create their TempHome first.
 */
#include "platform/autostart.h"
#include "support/temp_home.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

using namespace bl;
using namespace Qt::StringLiterals;

namespace {

// Empty when the file cannot be opened as well as when it has no Exec line, so a missing entry
// shows up as a failed comparison.
QByteArray execLineOf(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray& line : file.readAll().split('\n'))
        if (line.startsWith("Exec="))
            return line;
    return {};
}

} // namespace

class TestAutostart : public QObject {
    Q_OBJECT

private slots:
    void execValue_data();
    void execValue();
    void entryFollowsTheSetting();
    void entriesPassTheDesktopValidator();
};

void TestAutostart::execValue_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<std::optional<QString>>("value");
    // Quoted only where a reserved character asks for it.
    QTest::newRow("plain") << u"/opt/bright-ledger_1.2/bin/brightledger"_s
                           << std::optional(u"/opt/bright-ledger_1.2/bin/brightledger"_s);
    QTest::newRow("blank") << u"/home/a b/bin/brightledger"_s << std::optional(u"\"/home/a b/bin/brightledger\""_s);
    // Escaped for the command line, then every backslash again for the string.
    QTest::newRow("quote, dollar, backtick") << u"/x\"$`/b"_s << std::optional(u"\"/x\\\\\"\\\\$\\\\`/b\""_s);
    // One backslash becomes two for the command line and four for the string, which this literal
    // spells as eight.
    QTest::newRow("backslash") << u"/x\\y/b"_s << std::optional(u"\"/x\\\\\\\\y/b\""_s);
    // A single percent sign would begin a field code, so it is doubled; that alone calls for no
    // quotes.
    QTest::newRow("percent") << u"/100%/b"_s << std::optional(u"/100%%/b"_s);
    QTest::newRow("single quote") << u"/it's/b"_s << std::optional(u"\"/it's/b\""_s);
    QTest::newRow("tilde") << u"/~x/b"_s << std::optional(u"\"/~x/b\""_s);
    QTest::newRow("parenthesis") << u"/x (2)/b"_s << std::optional(u"\"/x (2)/b\""_s);
    // Line breaks and tabs give no value at all, instead of an escaped one.
    QTest::newRow("newline") << u"/x\ny/b"_s << std::optional<QString>();
    QTest::newRow("tab") << u"/x\ty/b"_s << std::optional<QString>();
}

void TestAutostart::execValue()
{
    QFETCH(QString, program);
    QFETCH(std::optional<QString>, value);
    QCOMPARE(desktopExecValue(program), value);
}

void TestAutostart::entryFollowsTheSetting()
{
    test::TempHome home;
    const QString path = home.file(u"config/autostart/brightledger.desktop"_s);
    QCOMPARE(XdgAutostart::entryPath(), path);

    XdgAutostart autostart(u"/opt/brightledger/bin/brightledger"_s);
    QVERIFY(!autostart.isEnabled());
    QCOMPARE(autostart.setEnabled(false), std::nullopt); // nothing to remove is no failure
    QCOMPARE(autostart.setEnabled(true), std::nullopt);
    QVERIFY(autostart.isEnabled());
    QCOMPARE(execLineOf(path), QByteArray("Exec=/opt/brightledger/bin/brightledger"));
    QCOMPARE(test::fileMode(path), 0600);

    // The install moved: enabling again points the entry at the new place.
    XdgAutostart moved(u"/home/user/brightledger/bin/brightledger"_s);
    // True before this object has written anything: an entry counts as enabled even when it names
    // another program.
    QVERIFY(moved.isEnabled());
    QCOMPARE(moved.setEnabled(true), std::nullopt);
    QCOMPARE(execLineOf(path), QByteArray("Exec=/home/user/brightledger/bin/brightledger"));

    QCOMPARE(moved.setEnabled(false), std::nullopt);
    QVERIFY(!QFile::exists(path));
    QVERIFY(!moved.isEnabled());

    // The old entry is gone by now, so the check below shows that a refused path leaves no file
    // behind.
    XdgAutostart broken(u"/x\n/brightledger"_s);
    QVERIFY(broken.setEnabled(true).has_value());
    QVERIFY(!QFile::exists(path));
}

void TestAutostart::entriesPassTheDesktopValidator()
{
    const QString validator = QStandardPaths::findExecutable(u"desktop-file-validate"_s);
    QVERIFY2(!validator.isEmpty(), "desktop-file-validate is missing: run scripts/setup");
    test::TempHome home;
    // setEnabled() returns the error, so an empty result is success.
    QVERIFY(!XdgAutostart(u"/opt/a b/100%/\"$`\\/brightledger"_s).setEnabled(true));

    QProcess process;
    process.start(validator, { XdgAutostart::entryPath() });
    QVERIFY(process.waitForFinished());
    // Mere warnings fail the test too, even with exit code 0.
    QCOMPARE(QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError()), QString());
    QCOMPARE(process.exitCode(), 0);
}

QTEST_GUILESS_MAIN(TestAutostart)
#include "tst_autostart.moc"
