/*
 * Tests how later launches reach the instance that is already running. The first tests work inside
 * this process: which arguments count as app URLs, which folder may hold the socket, and what an
 * instance accepts when the bytes are written to its socket by hand. The others start the probe
 * application in processes of its own and follow them by the lines they print. Probes find each
 * other through the folder that their environment leads to, so those of one test share an
 * environment, and each test has a temporary folder to itself.
 */
#include "platform/single_instance.h"
#include "support/temp_home.h"

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QLockFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <csignal>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using namespace bl;
using namespace Qt::StringLiterals;

namespace {

// Compared as text after a trip through QUrl, so it is written in the fully encoded form.
const QString authURL = u"brightledger://auth?code=c0de&state=s1"_s;

// Sets or unsets environment variables for one test and puts them back afterwards.
class Environment {
public:
    Environment() = default;
    // A copy would put the saved values back a second time.
    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;
    ~Environment()
    {
        // A variable that was unset is unset again, which is not the same as setting it to an
        // empty text.
        for (auto it = m_saved.cbegin(); it != m_saved.cend(); ++it) {
            if (it.value())
                qputenv(it.key().constData(), *it.value());
            else
                qunsetenv(it.key().constData());
        }
    }
    void set(const char* name, const std::optional<QString>& value)
    {
        // Saves on the first change of a name alone; a second one would otherwise overwrite the
        // value from before the test.
        if (!m_saved.contains(name))
            m_saved.insert(name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt);
        if (value)
            qputenv(name, value->toUtf8());
        else
            qunsetenv(name);
    }

private:
    // The value before the test, or nullopt when the variable was not set.
    QHash<QByteArray, std::optional<QByteArray>> m_saved;
};

// Four bytes, highest first: 300 becomes 00 00 01 2c.
QByteArray lengthBytes(quint32 value)
{
    QByteArray bytes(4, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}

// A launch as the running instance reads it off the socket.
QByteArray message(const QList<QByteArray>& arguments)
{
    // The number of arguments comes first, then each one as its length and its bytes: the single
    // argument "ab" gives 00 00 00 01, 00 00 00 02, 'a', 'b'.
    QByteArray out = lengthBytes(quint32(arguments.size()));
    for (const QByteArray& argument : arguments)
        out += lengthBytes(quint32(argument.size())) + argument;
    return out;
}

// `size` is the length of the whole result, and the prefix must not be longer: 24 bytes padded to
// 8193 get 8169 times 'a'.
QByteArray padded(const QByteArray& prefix, qsizetype size) { return prefix + QByteArray(size - prefix.size(), 'a'); }

// The stand-in application in a process of its own.
class Probe {
public:
    // Returns without waiting for the process; one that could not start shows up later as "(none)"
    // from line().
    Probe(const QStringList& arguments, const QProcessEnvironment& environment)
    {
        m_process.setProcessEnvironment(environment);
        m_process.start(QStringLiteral(BL_INSTANCE_PROBE), arguments);
    }
    // Ends a probe that still runs, resuming it first in case a test has stopped it, and waits so
    // that none outlives its test.
    ~Probe()
    {
        if (m_process.state() != QProcess::NotRunning) {
            ::kill(pid_t(m_process.processId()), SIGCONT);
            m_process.kill();
            m_process.waitForFinished();
        }
    }
    Probe(const Probe&) = delete;
    Probe& operator=(const Probe&) = delete;

    // The next line it prints, or "(none)" when none comes in time.
    QString line(int timeout = 15000)
    {
        // One deadline covers the whole line, so output that arrives in parts does not start the
        // wait anew.
        QDeadlineTimer deadline(timeout);
        while (!m_process.canReadLine()) {
            if (deadline.hasExpired() || !m_process.waitForReadyRead(int(deadline.remainingTime())))
                return u"(none)"_s;
        }
        // Trimming takes the line break, and also the blank that stays after "launched" when a
        // launch brought no URLs.
        return QString::fromUtf8(m_process.readLine()).trimmed();
    }
    // Its exit code once it has ended by itself, or -1 when it is still running after `timeout`.
    int exitCode(int timeout = 15000)
    {
        // A process ended by a signal gives -1 as well, since it has no exit code of its own.
        if (!m_process.waitForFinished(timeout) || m_process.exitStatus() != QProcess::NormalExit)
            return -1;
        return m_process.exitCode();
    }
    // Takes out what has arrived so far, without waiting; a second call returns just what came
    // after it.
    QString errors() { return QString::fromUtf8(m_process.readAllStandardError()); }
    qint64 pid() const { return m_process.processId(); }
    // On Unix this is SIGKILL, so the probe gets no chance to clean up and its socket file stays.
    void crash()
    {
        m_process.kill();
        m_process.waitForFinished();
    }

private:
    QProcess m_process;
};

// The folder the probes are expected to use. The one below TMPDIR has the user's number in its
// name, for example "tmp/brightledger-1000", because users may share a temporary folder.
QString runtimeFolderIn(const QTemporaryDir& dir, bool withRuntimeDir)
{
    return withRuntimeDir ? dir.filePath(u"run/brightledger"_s)
                          : dir.filePath(u"tmp/brightledger-%1"_s.arg(::getuid()));
}

// XDG_RUNTIME_DIR in `dir` (as a login session makes it, 0700), or unset with TMPDIR in `dir`.
QProcessEnvironment probeEnvironment(const QTemporaryDir& dir, bool withRuntimeDir)
{
    QDir().mkpath(dir.filePath(u"run"_s));
    QDir().mkpath(dir.filePath(u"tmp"_s));
    QFile::setPermissions(
        dir.filePath(u"run"_s), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // Begins with this process's own variables, so that the probe runs under the same conditions
    // apart from the folders.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (withRuntimeDir) {
        environment.insert(u"XDG_RUNTIME_DIR"_s, dir.filePath(u"run"_s));
    } else {
        // Removed outright: the session's own value would lead the probe to the real runtime
        // folder.
        environment.remove(u"XDG_RUNTIME_DIR"_s);
        environment.insert(u"TMPDIR"_s, dir.filePath(u"tmp"_s));
    }
    return environment;
}

} // namespace

class TestSingleInstance : public QObject {
    Q_OBJECT

private slots:
    void onlyOurSchemeIsRouted_data();
    void onlyOurSchemeIsRouted();
    void socketFolder_data();
    void socketFolder();
    void runningInstanceReadsLaunches_data();
    void runningInstanceReadsLaunches();
    void secondLaunchHandsOverAndExits_data();
    void secondLaunchHandsOverAndExits();
    void socketOfACrashedInstanceIsReplaced();
    void instanceThatDoesNotAnswerFailsTheLaunchInTime();
    void launchWaitsForALaunchInProgress();
};

void TestSingleInstance::onlyOurSchemeIsRouted_data()
{
    QTest::addColumn<QString>("argument");
    QTest::addColumn<bool>("routed");
    QTest::newRow("sign-in callback") << authURL << true;
    QTest::newRow("settings pane") << u"brightledger://settings/notifications"_s << true;
    // URL schemes do not depend on case.
    QTest::newRow("scheme in capitals") << u"BrightLedger://connected"_s << true;
    QTest::newRow("no host") << u"brightledger:settings"_s << true; // the router ignores it
    // Our scheme further along in another URL does not count.
    QTest::newRow("web page") << u"https://example.com/brightledger://auth"_s << false;
    QTest::newRow("file") << u"file:///etc/passwd"_s << false;
    QTest::newRow("path") << u"/home/user/brightledger"_s << false;
    QTest::newRow("option") << u"--platform"_s << false;
    QTest::newRow("scheme as a prefix") << u"brightledgerx://auth"_s << false;
    // The blank makes the whole argument invalid; it is not encoded and let through.
    QTest::newRow("invalid characters") << u"brightledger://auth?code=a b"_s << false;
    QTest::newRow("empty") << QString() << false;
}

void TestSingleInstance::onlyOurSchemeIsRouted()
{
    QFETCH(QString, argument);
    QFETCH(bool, routed);
    QCOMPARE(appURL(argument).has_value(), routed);
    // Has to be announced before the call. It also demands the warning: the test fails when the
    // message does not come.
    if (!routed)
        QTest::ignoreMessage(QtWarningMsg, "dropped a launch argument: not a brightledger URL");
    QCOMPARE(appURLs({ argument }).size(), routed ? 1 : 0);
}

void TestSingleInstance::socketFolder_data()
{
    QTest::addColumn<QString>("runtimeDir"); // relative to the test's folder; empty: unset
    QTest::addColumn<QString>("before"); // what is at the fallback folder's place beforehand
    QTest::addColumn<QString>("folder"); // expected, relative to the test's folder
    QTest::addColumn<QString>("refusal");

    const QString fallback = u"tmp/brightledger-%1"_s.arg(::getuid());
    QTest::newRow("runtime dir") << u"run"_s << QString() << u"run/brightledger"_s << QString();
    QTest::newRow("no runtime dir") << QString() << QString() << fallback << QString();
    // The dot stands for the relative value "run". A relative runtime folder is passed over, and
    // the fallback is used as if none were set.
    QTest::newRow("relative runtime dir") << u"."_s << QString() << fallback << QString();
    QTest::newRow("ours from before") << QString() << u"folder 0700"_s << fallback << QString();
    // Refused as it is, not tightened and then used.
    QTest::newRow("open to others") << QString() << u"folder 0755"_s << QString() << u"is open to other users"_s;
    // Refused although the link leads to a folder of our own, so the check has to look at the link
    // itself.
    QTest::newRow("a link to a folder") << QString() << u"link"_s << QString() << u"is not a folder"_s;
    QTest::newRow("a file") << QString() << u"file"_s << QString() << u"is not a folder"_s;
    QTest::newRow("another user's") << QString() << u"foreign"_s << QString() << u"belongs to another user"_s;
}

void TestSingleInstance::socketFolder()
{
    QFETCH(QString, runtimeDir);
    QFETCH(QString, before);
    QFETCH(QString, folder);
    QFETCH(QString, refusal);
    QTemporaryDir dir;
    QVERIFY(QDir().mkpath(dir.filePath(u"run"_s)));
    QVERIFY(QDir().mkpath(dir.filePath(u"tmp"_s)));
    Environment environment;
    environment.set("XDG_RUNTIME_DIR",
        runtimeDir.isEmpty() ? std::nullopt
                             : std::optional(runtimeDir == u"."_s ? u"run"_s : dir.filePath(runtimeDir)));
    environment.set("TMPDIR", dir.filePath(u"tmp"_s));

    // Where the fallback folder belongs; the rows below put something there before socketFolder()
    // looks.
    const QByteArray place = QFile::encodeName(dir.filePath(u"tmp/brightledger-%1"_s.arg(::getuid())));
    if (before == u"folder 0700"_s)
        QCOMPARE(::mkdir(place.constData(), 0700), 0);
    if (before == u"folder 0755"_s) {
        QCOMPARE(::mkdir(place.constData(), 0700), 0);
        // mkdir() applies the umask to its mode, so chmod() sets the exact one.
        QCOMPARE(::chmod(place.constData(), 0755), 0);
    }
    if (before == u"link"_s) {
        QVERIFY(QDir().mkpath(dir.filePath(u"elsewhere"_s)));
        QVERIFY(QFile::link(dir.filePath(u"elsewhere"_s), QFile::decodeName(place)));
    }
    if (before == u"file"_s) {
        QFile file(QFile::decodeName(place));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    if (before == u"foreign"_s) {
        // Skips this row alone; the others run as any user.
        if (::getuid() != 0)
            QSKIP("only root can give a folder to another user");
        // The mode is the right one, which leaves the owner as the sole reason for the refusal.
        QCOMPARE(::mkdir(place.constData(), 0700), 0);
        QCOMPARE(::chown(place.constData(), 65534, 65534), 0);
    }

    const auto result = SingleInstance::socketFolder();
    if (!refusal.isEmpty()) {
        QVERIFY(!result);
        // Just the reason at the end is compared, as the temporary folder differs from run to run.
        QVERIFY2(result.error().endsWith(refusal), qPrintable(result.error()));
        return;
    }
    // error() may be read only when there is no value, and the message can be evaluated even when
    // the check passes.
    QVERIFY2(result, qPrintable(result ? QString() : result.error()));
    QCOMPARE(*result, dir.filePath(folder));
    // Holds for the rows with nothing there beforehand too, so socketFolder() makes the folder
    // itself, for its owner alone.
    QCOMPARE(test::fileMode(*result), 0700);
}

void TestSingleInstance::runningInstanceReadsLaunches_data()
{
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<int>("piece"); // bytes per write; 0: all at once
    QTest::addColumn<QStringList>("routed"); // absent when the launch is refused
    QTest::addColumn<QStringList>("warnings");
    QTest::addColumn<bool>("acknowledged");

    const QByteArray settings = "brightledger://settings/notifications";
    const QByteArray connected = "brightledger://connected";
    // Exactly at the limit, scheme and host included.
    const QByteArray longest = padded("brightledger://settings/", SingleInstance::maxArgumentBytes);
    const QString notOurs = u"dropped a launch argument: not a brightledger URL"_s;

    QTest::newRow("two URLs") << message({ authURL.toUtf8(), settings }) << 0
                              << QStringList { authURL, QString::fromUtf8(settings) } << QStringList() << true;
    // A launch without arguments is still a launch: it is signalled with an empty list and
    // acknowledged.
    QTest::newRow("no arguments") << message({}) << 0 << QStringList() << QStringList() << true;
    // Pieces of three bytes also cut through the four-byte lengths, so the reader has to wait for
    // the rest of a number.
    QTest::newRow("in pieces") << message({ authURL.toUtf8(), settings }) << 3
                               << QStringList { authURL, QString::fromUtf8(settings) } << QStringList() << true;
    // Each foreign argument is dropped with a warning of its own, and the one after them still
    // arrives.
    QTest::newRow("other schemes and words")
        << message({ "https://example.com/", "--verbose", connected }) << 0
        << QStringList { QString::fromUtf8(connected) } << QStringList { notOurs, notOurs } << true;
    QTest::newRow("not UTF-8") << message({ "brightledger://auth?code=\xff\xfe", connected }) << 0
                               << QStringList { QString::fromUtf8(connected) }
                               << QStringList { u"dropped a launch argument: not UTF-8"_s } << true;
    QTest::newRow("longest taken") << message({ longest }) << 0 << QStringList { QString::fromUtf8(longest) }
                                   << QStringList() << true;
    // The reader has to pass over all 8193 bytes to find the next length. The message is 8229
    // bytes long and goes out in nine writes, so the argument to skip is spread over several of
    // them.
    QTest::newRow("one byte too long") << message({ padded(connected, SingleInstance::maxArgumentBytes + 1),
        connected }) << 1000 << QStringList { QString::fromUtf8(connected) }
                                       << QStringList { u"dropped a launch argument of 8193 bytes: too long"_s }
                                       << true;
    QTest::newRow("most arguments") << message(QList<QByteArray>(SingleInstance::maxArguments, connected)) << 0
                                    << QStringList(SingleInstance::maxArguments, QString::fromUtf8(connected))
                                    << QStringList() << true;
    // Too many arguments refuse the launch as a whole, with no signal and no acknowledgement,
    // where a single bad argument is merely left out.
    QTest::newRow("too many arguments") << message(QList<QByteArray>(SingleInstance::maxArguments + 1, connected)) << 0
                                        << QStringList()
                                        << QStringList { u"refused a launch of 65 arguments: too many"_s } << false;
}

void TestSingleInstance::runningInstanceReadsLaunches()
{
    QFETCH(QByteArray, sent);
    QFETCH(int, piece);
    QFETCH(QStringList, routed);
    QFETCH(QStringList, warnings);
    QFETCH(bool, acknowledged);
    // Makes any warning that the row does not list fail the test; those announced with
    // ignoreMessage() below are exempt.
    QTest::failOnWarning(QRegularExpression(u".*"_s));
    for (const QString& warning : warnings)
        QTest::ignoreMessage(QtWarningMsg, warning.toUtf8().constData());

    QTemporaryDir dir;
    // Takes its folder directly, so the environment plays no part here.
    SingleInstance instance(dir.path());
    QCOMPARE(instance.claim({}), SingleInstance::Claim::primary);
    QSignalSpy launches(&instance, &SingleInstance::launched);

    QLocalSocket socket;
    socket.connectToServer(instance.socketPath());
    QVERIFY(socket.waitForConnected(5000));
    for (qsizetype at = 0; at < sent.size();) {
        // Zero sends everything at once; otherwise the last piece is whatever remains.
        const qsizetype size = piece > 0 ? qMin<qsizetype>(piece, sent.size() - at) : sent.size();
        socket.write(sent.mid(at, size));
        socket.flush();
        at += size;
        // The instance lives on this same thread, so it can read the piece only while events run.
        if (piece > 0)
            QTest::qWait(1);
    }
    // The instance closes the connection when it is done, whether it took the launch or refused
    // it.
    QTRY_COMPARE(socket.state(), QLocalSocket::UnconnectedState);
    // The acknowledgement is a single byte of value 1; a refused launch gets nothing.
    QCOMPARE(socket.readAll(), acknowledged ? QByteArray(1, '\1') : QByteArray());
    QCOMPARE(launches.size(), acknowledged ? 1 : 0);
    if (acknowledged) {
        QStringList urls;
        for (const QUrl& url : launches.first().first().value<QList<QUrl>>())
            urls.append(url.toString(QUrl::FullyEncoded));
        QCOMPARE(urls, routed);
    }
}

void TestSingleInstance::secondLaunchHandsOverAndExits_data()
{
    QTest::addColumn<bool>("withRuntimeDir");
    QTest::newRow("XDG_RUNTIME_DIR set") << true;
    QTest::newRow("XDG_RUNTIME_DIR unset") << false;
}

void TestSingleInstance::secondLaunchHandsOverAndExits()
{
    QFETCH(bool, withRuntimeDir);
    QTemporaryDir dir;
    const QProcessEnvironment environment = probeEnvironment(dir, withRuntimeDir);
    const QString folder = runtimeFolderIn(dir, withRuntimeDir);

    Probe first({}, environment);
    // Waiting for this line also makes sure that the first probe is listening before the second
    // one starts.
    QCOMPARE(first.line(), u"primary "_s + folder + u"/instance"_s);
    QCOMPARE(test::fileMode(folder), 0700);

    // The browser's callback, with what a hostile page might add beside it.
    Probe second({ authURL, u"https://example.com/"_s, QString(10000, u'x') }, environment);
    QCOMPARE(second.line(), u"forwarded"_s);
    QCOMPARE(second.exitCode(), 0);
    QCOMPARE(first.line(), u"launched "_s + authURL);
    // The long argument was given last but is reported first: its size is judged before the URLs
    // are.
    QCOMPARE(first.errors().split(u'\n', Qt::SkipEmptyParts),
        (QStringList { u"brightledger.launch: dropped a launch argument of 10000 bytes: too long"_s,
            u"brightledger.launch: dropped a launch argument: not a brightledger URL"_s }));

    Probe third({}, environment);
    QCOMPARE(third.line(), u"forwarded"_s);
    QCOMPARE(third.exitCode(), 0);
    // A launch without URLs is still passed on, so the running instance hears of it.
    QCOMPARE(first.line(), u"launched"_s);
}

void TestSingleInstance::socketOfACrashedInstanceIsReplaced()
{
    QTemporaryDir dir;
    const QProcessEnvironment environment = probeEnvironment(dir, true);
    const QString socket = runtimeFolderIn(dir, true) + u"/instance"_s;

    auto crashed = std::make_unique<Probe>(QStringList(), environment);
    QCOMPARE(crashed->line(), u"primary "_s + socket);
    crashed->crash();
    // Makes sure the test really meets a leftover socket file; without one it would be an ordinary
    // first launch.
    QVERIFY(QFileInfo(socket).exists()); // left behind

    Probe next({ authURL }, environment);
    QCOMPARE(next.line(), u"primary "_s + socket);
    // A further launch proves that the new instance listens on the replaced socket and does not
    // just claim to.
    Probe later({ authURL }, environment);
    QCOMPARE(later.line(), u"forwarded"_s);
    QCOMPARE(next.line(), u"launched "_s + authURL);
}

void TestSingleInstance::instanceThatDoesNotAnswerFailsTheLaunchInTime()
{
    QTemporaryDir dir;
    const QProcessEnvironment environment = probeEnvironment(dir, true);
    Probe stuck({}, environment);
    QVERIFY(stuck.line().startsWith(u"primary"_s));
    // A stopped process keeps its listening socket, and the system still takes connections for it.
    // The launch therefore gets through but hears nothing back.
    QCOMPARE(::kill(pid_t(stuck.pid()), SIGSTOP), 0);

    Probe launch({ authURL }, environment);
    // The extra five seconds are for starting and ending the process. Exit code 1 is the probe's
    // answer to a failed claim.
    QCOMPARE(launch.exitCode(int(SingleInstance::defaultTimeout.count()) + 5000), 1);
    // What the probe printed can still be read after it has ended.
    QCOMPARE(launch.line(), u"failed"_s);
    QVERIFY(launch.errors().contains(u"the running instance did not answer"_s));
}

void TestSingleInstance::launchWaitsForALaunchInProgress()
{
    QTemporaryDir dir;
    const QProcessEnvironment environment = probeEnvironment(dir, true);
    const QString folder = runtimeFolderIn(dir, true);
    // The lock file needs its folder first, with mode 0700, as a wider one could be refused.
    QCOMPARE(::mkdir(QFile::encodeName(folder).constData(), 0700), 0);
    // Another launch between looking for an instance and listening.
    auto inProgress = std::make_unique<QLockFile>(folder + u"/instance.lock"_s);
    // Held by this process, under the name a starting instance locks, so the probe has to wait for
    // it.
    QVERIFY(inProgress->lock());

    Probe waiting({ authURL }, environment);
    // A second of silence shows that the probe neither takes the socket nor gives up while the
    // lock is held.
    QCOMPARE(waiting.line(1000), u"(none)"_s);
    // Destroying the QLockFile releases the lock. Nobody listens yet, so the waiting launch
    // becomes the running instance.
    inProgress.reset();
    QCOMPARE(waiting.line(), u"primary "_s + folder + u"/instance"_s);
}

// An event loop is all that sockets and processes need, so the tests run without a display.
QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_single_instance.moc"
