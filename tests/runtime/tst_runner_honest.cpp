#include "runner_fixture.h"
#include "runtime/confinement/runner_sandbox.h"
#include "runtime/confinement/user_entry.h"
#include "runtime/reaper/landlock_abi.h"
#include "runtime/runs/connector_runner.h"

#include "runtime/custom_app_fixture.h"
#include "support/coro.h"

#include <QJsonArray>
#include <QProcess>
#include <QtTest>

#include <pwd.h>
#include <unistd.h>

using namespace bl;
using namespace Qt::StringLiterals;

namespace {

// How the application runs an app: NOTCH_BWRAP_PATH (empty: the machine's bubblewrap) and
// NOTCH_LANDLOCK.
struct Mode {
    const char* name;
    const char* bwrap;
    const char* landlock;
};
constexpr Mode kModes[]
    = { { "the sandbox", "", "" }, { "kernel-confined", "no-bwrap", "" }, { "the fence alone", "no-bwrap", "off" } };

// The user as the system knows them, asked here and not of the code under test.
QString ownName()
{
    const passwd* account = ::getpwuid(::getuid());
    return account ? QFile::decodeName(account->pw_name) : QString();
}

} // namespace

// Honest apps in each of the three modes get what plain Node.js gives them: the user's own account,
// the credentials they would run with, and refusals that say what was refused.
class TestRunnerHonest : public QObject, private test::RunnerFixture, private test::AppHomeFixture {
    Q_OBJECT

    int m_abi = 0;

    static void addModeColumns()
    {
        QTest::addColumn<QString>("bwrap");
        QTest::addColumn<QByteArray>("landlock");
    }

    // One fetch of `app` in the row's mode: the outcome's line and the app's run log.
    std::optional<std::pair<QString, QString>> fetchInMode(const LoadedConnector& app)
    {
        QFETCH(QString, bwrap);
        QFETCH(QByteArray, landlock);
        if (bwrap.isEmpty()) {
            if (const std::optional<QString> problem = test::run(RunnerSandbox::probe(RunnerSandbox::locate()))) {
                qWarning("no sandbox here: %s", qPrintable(*problem));
                return std::nullopt;
            }
        } else if (landlock.isEmpty() && m_abi < 1) {
            qWarning("this kernel has no Landlock: runs take the fence alone");
            return std::nullopt;
        }
        const QString summary = fetchWith(app, bwrap, landlock);
        return std::pair(summary, test::fileText(ConnectorLog::logURL(u"acme"_s)));
    }

private slots:
    void initTestCase()
    {
        checkTools();
        m_abi = landlock::abiVersion();
        QVERIFY(!ownName().isEmpty());
    }

    void init() { makeHome(); }

    // os.userInfo() gives the user's own name, and the home os.homedir() gives; a select credential
    // gets its manifest default while the user has stored nothing, though no pane ever showed the
    // app, and what the user chose once they have.
    void theUserAndTheDefaultAnswer_data()
    {
        addModeColumns();
        QTest::addColumn<std::optional<QString>>("stored");
        QTest::addColumn<QString>("region");
        for (const Mode& mode : kModes) {
            QTest::addRow("%s, nothing stored", mode.name)
                << QString::fromLatin1(mode.bwrap) << QByteArray(mode.landlock) << std::optional<QString>() << u"eu"_s;
            QTest::addRow("%s, a choice stored", mode.name)
                << QString::fromLatin1(mode.bwrap) << QByteArray(mode.landlock) << std::optional(u"us"_s) << u"us"_s;
        }
    }
    void theUserAndTheDefaultAnswer()
    {
        QFETCH(std::optional<QString>, stored);
        QFETCH(QString, region);
        QJsonObject manifest = test::appManifest(u"acme"_s);
        QJsonArray auth = manifest[u"auth"_s].toArray();
        auth.append(QJsonObject { { u"key"_s, u"region"_s }, { u"label"_s, u"Region"_s }, { u"type"_s, u"select"_s },
            { u"required"_s, false }, { u"default"_s, u"eu"_s },
            { u"options"_s,
                QJsonArray { QJsonObject { { u"value"_s, u"us"_s }, { u"label"_s, u"United States"_s } },
                    QJsonObject { { u"value"_s, u"eu"_s }, { u"label"_s, u"Europe"_s } } } } });
        manifest[u"auth"_s] = auth;
        const LoadedConnector app = install(manifest, R"(import os from 'node:os';
            export async function fetchMetric(request, ctx) {
              const user = os.userInfo();
              const bytes = os.userInfo({ encoding: 'buffer' });
              ctx.log(`user=${user.username} uid=${user.uid} home=${user.homedir === os.homedir()}`);
              ctx.log(`bytes=${bytes.username.toString()} region=${ctx.credentials.region}`);
              return { value: 1 };
            })");
        test::run(m_secrets.write(stored, SecretKey::plugin(u"acme"_s, u"region"_s)));

        const auto ran = fetchInMode(app);
        if (!ran)
            QSKIP("this mode cannot be set up here");
        const auto& [summary, log] = *ran;
        QVERIFY2(summary == u"ok mrr value=1.0"_s, qPrintable(summary + u"\n"_s + log));
        const QString user = u"user=%1 uid=%2 home=true"_s.arg(ownName()).arg(::getuid());
        QVERIFY2(log.contains(user), qPrintable(log));
        QVERIFY2(log.contains(u"bytes=%1 region=%2"_s.arg(ownName(), region)), qPrintable(log));
        // A run reads the default; it does not store it.
        QCOMPARE(test::run(m_secrets.read(SecretKey::plugin(u"acme"_s, u"region"_s))), stored);
    }

    // A write Node's permission model refuses says the permission and the path, in the run log.
    void aRefusedWriteSaysWhatWasRefused_data()
    {
        addModeColumns();
        for (const Mode& mode : kModes)
            QTest::newRow(mode.name) << QString::fromLatin1(mode.bwrap) << QByteArray(mode.landlock);
    }
    void aRefusedWriteSaysWhatWasRefused()
    {
        const LoadedConnector app = install(test::appManifest(u"acme"_s), R"(import fs from 'node:fs';
            export async function fetchMetric() {
              fs.writeFileSync(new URL('./written.txt', import.meta.url), 'x');
              return { value: 1 };
            })");
        const auto ran = fetchInMode(app);
        if (!ran)
            QSKIP("this mode cannot be set up here");
        const auto& [summary, log] = *ran;
        const QString refusal
            = u"failed mrr [runtime] Access to this API has been restricted: FileSystemWrite refused for "_s
            + QDir(app.directory).filePath(u"written.txt"_s);
        QCOMPARE(summary, refusal);
        QVERIFY2(log.contains(refusal), qPrintable(log));
        QVERIFY(!QFile::exists(QDir(app.directory).filePath(u"written.txt"_s)));
    }

    // The sandbox's /etc/passwd and /etc/group hold the user's own entry and nothing of the
    // machine's other accounts.
    void theSandboxShowsOnlyTheUsersEntry()
    {
        const QString bwrap = RunnerSandbox::locate();
        if (const std::optional<QString> problem = test::run(RunnerSandbox::probe(bwrap)))
            QSKIP(qPrintable(u"no sandbox here: "_s + *problem));
        const std::optional<UserEntry> user = UserEntry::current();
        QVERIFY(user);
        QTemporaryDir folder;
        QVERIFY(RunnerSandbox::writeUserFiles(folder.path(), *user));
        const QString cat = u"/usr/bin/cat"_s;
        QProcess process;
        process.start(bwrap,
            RunnerSandbox::arguments({ cat, cat, {}, QString(), u"/"_s, folder.path() })
                + QStringList { cat, u"/etc/passwd"_s, u"/etc/group"_s });
        QVERIFY(process.waitForFinished(10000));
        QVERIFY2(process.exitCode() == 0, process.readAllStandardError().constData());
        const QStringList lines = QString::fromUtf8(process.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 2);
        const QStringList account = lines.at(0).split(u':');
        QCOMPARE(account.size(), 7);
        QCOMPARE(account.at(0), ownName());
        QCOMPARE(account.at(2), QString::number(::getuid()));
        QCOMPARE(account.at(5), QDir::homePath());
        const QStringList group = lines.at(1).split(u':');
        QCOMPARE(group.size(), 4);
        QCOMPARE(group.at(2), QString::number(::getgid()));
        QCOMPARE(group.at(3), QString()); // no members: they would name other users
    }
};

QTEST_GUILESS_MAIN(TestRunnerHonest)
#include "tst_runner_honest.moc"
