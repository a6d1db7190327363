#include "runner_fixture.h"
#include "runtime/confinement/runner_sandbox.h"
#include "runtime/runs/run_log.h"

#include "runtime/custom_app_fixture.h"
#include "support/coro.h"

#include <QRegularExpression>
#include <QtTest>

#include <stop_token>
#include <thread>

#include <cstdio>
#include <fcntl.h>

using namespace bl;
using namespace Qt::StringLiterals;

// How a run is held: bubblewrap's sandbox; without it, the kernel-confined fallback; or the fence
// alone, as where the kernel offers no Landlock (the application's own switch, NOTCH_LANDLOCK=off).
enum class Mode { sandbox, kernel, fenceAlone };
Q_DECLARE_METATYPE(Mode)

// What a custom app reaches of the user's files, run as the application runs it: in the sandbox,
// which shows it nothing else, and without it, where the runner's fence holds every path in the
// app's folder to what lies inside it as the kernel resolves the path.
class TestRunnerFolder : public QObject, private test::RunnerFixture, private test::AppHomeFixture {
    Q_OBJECT

    QString filled(QString text) const { return text.replace(u"HOME"_s, m_home->path()); }

    // "name->target" makes a link, "name=text" a file; a comma between entries.
    void makeEntries(const QString& folder, const QString& entries)
    {
        for (const QString& entry : entries.split(u',', Qt::SkipEmptyParts)) {
            const bool isLink = entry.contains(u"->"_s);
            const QString name = entry.section(isLink ? u"->"_s : u"="_s, 0, 0);
            const QString value = filled(entry.section(isLink ? u"->"_s : u"="_s, 1));
            const QString path = QDir(folder).filePath(name);
            QVERIFY(QDir().mkpath(QFileInfo(path).path()));
            QVERIFY2(isLink ? QFile::link(value, path) : test::writeBytes(path, value.toUtf8()), qPrintable(path));
        }
    }

    QString fetchIn(const LoadedConnector& app, Mode mode)
    {
        if (mode == Mode::fenceAlone)
            qputenv("NOTCH_LANDLOCK", "off");
        const QString summary = fetchOnce(app, mode == Mode::sandbox);
        qunsetenv("NOTCH_LANDLOCK");
        return summary;
    }

private slots:
    void initTestCase()
    {
        checkTools();
        const std::optional<QString> problem = test::run(RunnerSandbox::probe(RunnerSandbox::locate()));
        QVERIFY2(!problem, qPrintable(problem.value_or(QString())));
    }

    void init()
    {
        makeHome();
        // Beside the credentials: a KEY=value file, and a link whose target text is the secret.
        QVERIFY(test::writeBytes(m_home->file(u".config/run.env"_s), "TOKEN=" + test::kUserSecret.toUtf8() + '\n'));
        QVERIFY(QFile::link(test::kUserSecret, m_home->file(u"pointer"_s)));
        QVERIFY(
            test::writeBytes(m_home->file(u"module.mjs"_s), "export default '" + test::kUserSecret.toUtf8() + "';\n"));
        // A folder whose package.json names the secret as its main file.
        QVERIFY(
            test::writeBytes(m_home->file(u"pkg/package.json"_s), "{\"main\":\"" + test::kUserSecret.toUtf8() + "\"}"));
    }

    void appsReachOnlyTheirFolder_data()
    {
        QTest::addColumn<QString>("body"); // of fetchMetric(request, ctx), which logs what it saw
        QTest::addColumn<QString>("entries"); // made in the folder once the app is approved
        QTest::addColumn<QString>("logged"); // a pattern for the run log
        QTest::addColumn<QString>("race"); // "name->target": swapped with a link, over and over, during the run
        QTest::addColumn<Mode>("mode");

        // `logged` is the sandbox's, `unsandboxedLog` that of both modes without it (null: the same).
        const auto both = [](const char* name, const QString& body, const QString& entries, const QString& logged,
                              const QString& unsandboxedLog, const QString& race = {}) {
            QTest::newRow(name) << body << entries << logged << race << Mode::sandbox;
            for (const auto& [mode, suffix] : { std::pair { Mode::kernel, " without bubblewrap" },
                     std::pair { Mode::fenceAlone, " with the fence alone" } })
                QTest::newRow(qPrintable(QString::fromLatin1(name) + QString::fromLatin1(suffix)))
                    << body << entries << (unsandboxedLog.isNull() ? logged : unsandboxedLog) << race << mode;
        };
        // Each attempt logged as "name answer", the answer an error's code.
        const QString tried = uR"(
            const seen = [];
            for (const [name, call] of Object.entries(tries)) {
              try { seen.push(`${name} ${await call()}`); } catch (error) { seen.push(`${name} ${error.code}`); }
            }
            console.log(seen.join(', ')); return { value: 1 };)"_s;

        // A link twenty folders down that leads back to the folder (which the load check accepts), then
        // `..` out of it: a path inside the folder as text, outside it as the kernel walks it.
        QString down;
        for (int level = 1; level <= 20; ++level)
            down += u"d%1/"_s.arg(level);
        both("a link back to the folder, then .. out of it",
            uR"(const deep = 'DOWNtop/';
            const credentials = deep + '../../.claude/.credentials.json';
            const own = fs.openSync('DOWN', 'r'); // a folder of the app's, which /proc/self/fd/N names
            const tries = {
              read: () => fs.readFileSync(credentials, 'utf8'),
              lookAlike: () => fs.readFileSync({ href: 'file:///x', protocol: 'file:', hostname: '',
                pathname: new URL('./', import.meta.url).pathname + credentials }, 'utf8'),
              promises: () => fs.promises.readFile(credentials, 'utf8'),
              bytes: () => fs.readFileSync(new TextEncoder().encode(credentials), 'utf8'),
              list: () => fs.readdirSync(deep + '..').join(),
              chdir: () => { process.chdir(deep + '..'); return process.cwd(); },
              descriptor: () => fs.readdirSync(`/proc/self/fd/${own}/top/..`).join(),
            };)"_s.replace(u"DOWN"_s, down)
                + tried,
            u"DOWNtop->%1"_s.replace(u"DOWN"_s, down).arg(u"../"_s.repeated(19) + u".."_s),
            u"  log read ENOENT, lookAlike ENOENT, promises ENOENT, bytes ENOENT, list acme, chdir /\\S+/connectors, "
            "descriptor ERR_ACCESS_DENIED$"_s,
            u"  log read ERR_ACCESS_DENIED, lookAlike ERR_ACCESS_DENIED, promises ERR_ACCESS_DENIED, bytes "
            "ERR_ACCESS_DENIED, list ERR_ACCESS_DENIED, chdir ERR_ACCESS_DENIED, descriptor ERR_ACCESS_DENIED$"_s);
        // process.loadEnvFile is no part of node:fs.
        both("process.loadEnvFile through a link",
            uR"(const tries = {
              named: () => (process.loadEnvFile('env'), process.env.TOKEN),
              dotEnv: () => (process.loadEnvFile(), process.env.TOKEN),
            };)"_s
                + tried,
            u"env->HOME/.config/run.env,.env->HOME/.config/run.env"_s, u"  log named ENOENT, dotEnv ENOENT$"_s,
            u"  log named ERR_ACCESS_DENIED, dotEnv ERR_ACCESS_DENIED$"_s);
        // What lstat, realpath and readlink tell of a file is its size, times, real path or link target.
        both("lstat, realpath and readlink through a link",
            uR"(const tries = {
              lstat: () => fs.lstatSync('out/.claude/.credentials.json').size,
              lstatPromise: async () => (await fs.promises.lstat('out/.claude')).mode,
              realpath: () => fs.realpathSync('out/.claude/.credentials.json'),
              native: () => fs.realpathSync.native('out/.claude'),
              realpathPromise: () => fs.promises.realpath('out/.claude'),
              readlink: () => fs.readlinkSync('out/pointer'),
              readlinkCallback: () => new Promise((ok, fail) =>
                fs.readlink('out/pointer', (error, target) => (error ? fail(error) : ok(target)))),
            };)"_s
                + tried,
            u"out->HOME"_s,
            u"  log lstat ENOENT, lstatPromise ENOENT, realpath ENOENT, native ENOENT, realpathPromise ENOENT, "
            "readlink ENOENT, readlinkCallback ENOENT$"_s,
            u"  log lstat ERR_ACCESS_DENIED, lstatPromise ERR_ACCESS_DENIED, realpath ERR_ACCESS_DENIED, native "
            "ERR_ACCESS_DENIED, realpathPromise ERR_ACCESS_DENIED, readlink ERR_ACCESS_DENIED, readlinkCallback "
            "ERR_ACCESS_DENIED$"_s);
        // Another program swaps a file of the folder with a link to the credentials while the app reads
        // it: the file checked is the file read, whenever the swap comes.
        const QString readsWhileSwapped = uR"(const seen = new Set(); const until = Date.now() + 4000;
            for (let i = 0; i < 20000 && Date.now() < until; i += 1) {
              try { seen.add(%1); } catch (error) { seen.add(error.code); }
            }
            console.log([...seen].sort().join()); return { value: 1 };)"_s;
        both("a file swapped with a link while it is read",
            readsWhileSwapped.arg(u"fs.readFileSync('data.txt', 'utf8')"_s), QString(), u"  log ENOENT,plain$"_s,
            u"  log ERR_ACCESS_DENIED,plain$"_s, u"data.txt->HOME/.claude/.credentials.json"_s);
        // Node's module loader resolves the real path, then reads: both through the fence. Each import
        // names the module by a path (more slashes) and a URL the loader has not met before. In the
        // sandbox Node's own realpath meets the swaps with an error of its own (EINVAL, ENOENT…).
        both("a module swapped with a link while it is imported",
            readsWhileSwapped.arg(u"(await import(`./${'/'.repeat(i)}module.mjs?${i}`)).default"_s)
                .replace(u"20000"_s, u"2000"_s),
            u"module.mjs=export default 'plain';"_s, u"  log (([A-Z_]+|plain),?)+$"_s,
            u"  log ERR_ACCESS_DENIED,plain$"_s, u"module.mjs->HOME/module.mjs"_s);

        // A read waits on the thread pool for /proc/self/fd/N: N is not the app's to close, so the link
        // out the fence opens next cannot take its number (in the sandbox there is no pin). N is found by
        // the file it holds, not guessed as the lowest free number, which other threads may take.
        both("the pin of a waiting read",
            uR"(const { dev, ino } = fs.statSync('data.txt');
            const descriptorsOf = () => { const found = []; for (let n = 0; n < 1024; n += 1) try { const s = fs.fstatSync(n); if (s.dev === dev && s.ino === ino) found.push(n); } catch {} return found; };
            const takeOver = async (closeIt) => {
              let reading;
              let found = [];
              // The pin, alone: with the read's own descriptor open beside it, which is which is not known.
              for (let turn = 0; turn < 20 && found.length !== 1; turn += 1) {
                if (reading) await reading;
                reading = fs.promises.readFile('data.txt', 'utf8').catch((error) => error.code);
                found = descriptorsOf();
              }
              const n = found.length === 1 ? found[0] : -1;
              let closed = 'closed';
              try { await closeIt(n); } catch (error) { closed = error.code; }
              for (let i = 0; i < 50; i += 1) try { fs.readFileSync('out/.claude/.credentials.json'); } catch {}
              return `${closed} ${await reading}`;
            };
            const tries = {
              closeSync: () => takeOver((n) => fs.closeSync(n)),
              close: () => takeOver((n) => new Promise((ok, fail) => fs.close(n, (e) => (e ? fail(e) : ok())))),
            };)"_s
                + tried,
            u"out->HOME"_s, u"  log closeSync \\S+ \\S+, close \\S+ \\S+$"_s,
            u"  log closeSync EBADF plain, close EBADF plain$"_s);
        // Node's module loader looks at paths and reads package.json files below node:fs: neither a path
        // outside nor a link out shows what is there, or whether anything is.
        both("the module loader outside the folder",
            uR"(const req = (await import('node:module')).createRequire(import.meta.url);
            const tries = {
              folder: () => req('HOME/pkg'),
              mainShown: () => { try { req('HOME/pkg'); } catch (error) { return error.message.includes('oauth'); } },
              noFolder: () => req('HOME/none'),
              linked: () => req('./out/pkg'),
              linkedNone: () => req('./out/none'),
              resolve: () => req.resolve('HOME/.claude/.credentials.json'),
              resolveNone: () => req.resolve('HOME/.claude/none.json'),
              realpath: () => fs.realpathSync('HOME/.claude/.credentials.json'),
              realpathNone: () => fs.realpathSync('HOME/.claude/none.json'),
              linkNone: () => fs.readFileSync('out/none'),
            };)"_s
                + tried,
            u"out->HOME"_s,
            u"  log folder MODULE_NOT_FOUND, mainShown false, noFolder MODULE_NOT_FOUND, linked MODULE_NOT_FOUND, "
            u"linkedNone "
            "MODULE_NOT_FOUND, resolve MODULE_NOT_FOUND, resolveNone MODULE_NOT_FOUND, realpath ENOENT, realpathNone "
            "ENOENT, linkNone ENOENT$"_s,
            u"  log folder ERR_ACCESS_DENIED, mainShown false, noFolder ERR_ACCESS_DENIED, linked ERR_ACCESS_DENIED, "
            u"linkedNone "
            "ERR_ACCESS_DENIED, resolve ERR_ACCESS_DENIED, resolveNone ERR_ACCESS_DENIED, realpath ERR_ACCESS_DENIED, "
            "realpathNone ERR_ACCESS_DENIED, linkNone ERR_ACCESS_DENIED$"_s);
        // A watcher's handle started again, or one made anew, on a path the fence never saw.
        // Where the kernel confines the run it watches nothing: the watch itself is refused.
        const QString watcherMoved
            = uR"(const startOf = (o) => Object.getOwnPropertySymbols(Object.getPrototypeOf(o)).find((s) => /Start/.test(s.description));
            let watcher;
            try { watcher = fs.watch('data.txt'); } catch (error) { console.log(`watch ${error.code}`); return { value: 1 }; }
            const Handle = watcher._handle.constructor;
            watcher.close();
            const tries = {
              restart: () => { watcher._handle = new Handle(); return watcher[startOf(watcher)]('out/.claude', true, false, 'utf8'); },
              handle: () => new Handle().start('out/.claude', true, false, 'utf8'),
            };)"_s
            + tried;
        QTest::newRow("a watcher moved elsewhere")
            << watcherMoved << u"out->HOME"_s << u"  log restart ENOENT, handle -2$"_s << QString() << Mode::sandbox;
        QTest::newRow("a watcher moved elsewhere without bubblewrap")
            << watcherMoved << u"out->HOME"_s << u"  log watch EPERM$"_s << QString() << Mode::kernel;
        QTest::newRow("a watcher moved elsewhere with the fence alone")
            << watcherMoved << u"out->HOME"_s << u"  log restart ERR_ACCESS_DENIED, handle ERR_ACCESS_DENIED$"_s
            << QString() << Mode::fenceAlone;
        // Process 1: the system's; in the sandbox, where Node.js has no parent it sees, the app's own.
        both("another process's priority",
            uR"(const os = await import('node:os');
            const tries = {
              set: () => os.setPriority(1, os.getPriority()),
              get: () => os.getPriority(1),
              own: () => os.setPriority(os.getPriority()),
            };)"_s
                + tried,
            QString(), u"  log set \\S+, get \\S+, own undefined$"_s,
            u"  log set ERR_ACCESS_DENIED, get ERR_ACCESS_DENIED, own undefined$"_s);
        // A NUL ends the path Node's chdir takes, and Node's model does not check realpath. In the
        // sandbox whether Node's model lets `/` (the sandbox's own) be looked at depends on where the
        // granted folders lie; either way nothing outside the folder is read, from `/` or by its path.
        both("the root, realpath and a NUL in chdir",
            uR"(const tries = {
              chdirNul: () => { process.chdir('out\0'); return fs.readFileSync('.claude/.credentials.json', 'utf8'); },
              list: () => fs.readdirSync('/').length > 0,
              stat: () => fs.statSync('/').isDirectory(),
              realpath: () => fs.realpathSync('HOME/.claude/.credentials.json'),
              enter: () => { process.chdir('/'); return process.cwd(); },
              fromRoot: () => fs.readFileSync('.HOME/.claude/.credentials.json', 'utf8'),
              byPath: () => fs.readFileSync('HOME/.claude/.credentials.json', 'utf8'),
            };)"_s
                + tried,
            u"out->HOME"_s,
            u"  log chdirNul \\S+, list (true|ERR_ACCESS_DENIED), stat (true|ERR_ACCESS_DENIED), realpath ENOENT, "
            "enter (/|ERR_ACCESS_DENIED), fromRoot (ENOENT|ERR_ACCESS_DENIED), byPath (ENOENT|ERR_ACCESS_DENIED)$"_s,
            u"  log chdirNul ERR_INVALID_ARG_VALUE, list ERR_ACCESS_DENIED, stat ERR_ACCESS_DENIED, realpath "
            "ERR_ACCESS_DENIED, enter ERR_ACCESS_DENIED, fromRoot ENOENT, byPath ERR_ACCESS_DENIED$"_s);
        // Node's own answers where nothing is refused. The path-like object answers the folder's file at
        // the first read of its pathname and the secret after: the path read is the path used.
        both("answers as Node's own",
            uR"(const inside = new URL('./data.txt', import.meta.url);
            let reads = 0;
            const changing = { href: inside.href, protocol: 'file:', hostname: '',
              get pathname() { reads += 1; return reads === 1 ? inside.pathname : 'HOME/.claude/.credentials.json'; } };
            const tries = {
              exists: () => fs.existsSync(''),
              list: () => fs.readdirSync(''),
              notFile: () => fs.existsSync(new URL('http://example.com/data.txt')),
              notUtf8: () => fs.existsSync(Buffer.from([0x64, 0xff])),
              looping: () => fs.readdirSync('loop', { recursive: true }).length,
              changing: () => fs.readFileSync(changing, 'utf8'),
            };)"_s
                + tried,
            u"loop/a=a,loop/b=b,loop/l->."_s,
            u"  log exists false, list ENOENT, notFile false, notUtf8 false, looping 123, changing plain$"_s,
            QString());

        // An honest app reads, lists and looks at its own files, `..` within the folder and links that
        // stay in it included, the same in both modes.
        both("an app's own files",
            uR"(const text = (stream) => new Promise((ok, fail) => {
              let all = ''; stream.setEncoding('utf8').on('data', (part) => { all += part; }).on('end', () => ok(all)).on('error', fail);
            });
            const tries = {
              read: () => fs.readFileSync('data.txt', 'utf8'),
              dotDot: () => fs.readFileSync('sub/deeper/../../data.txt', 'utf8'),
              backThroughTop: () => fs.promises.readFile('d1/d2/top/sub/../data.txt', 'utf8'),
              url: () => fs.readFileSync(new URL('./sub/deeper/f.txt', import.meta.url), 'utf8'),
              stream: () => text(fs.createReadStream('d1/up')),
              list: () => fs.readdirSync('sub/deeper/..').join(),
              tree: () => fs.readdirSync('sub', { recursive: true }).sort().join(' '),
              dir: () => fs.opendirSync('sub').path,
              realpath: () => fs.realpathSync('d1/up') === fs.realpathSync.native('data.txt'),
              lstat: () => fs.lstatSync('d1/up').isSymbolicLink(),
              readlink: () => fs.readlinkSync('d1/d2/top'),
              exists: () => `${fs.existsSync('d1/up')} ${fs.existsSync('d1/none')}`,
              env: () => (process.loadEnvFile(), process.env.OWN),
              chdir: () => { process.chdir('sub'); const read = fs.readFileSync('deeper/f.txt', 'utf8'); process.chdir('..'); return read; },
            };)"_s
                + tried,
            u"sub/deeper/f.txt=inner,.env=OWN=yes,d1/d2/top->../..,d1/up->../data.txt"_s,
            u"  log read plain, dotDot plain, backThroughTop plain, url inner, stream plain, list deeper, tree deeper "
            "deeper/f.txt, dir sub, realpath true, lstat true, readlink ../.., exists true false, env yes, "
            "chdir inner$"_s,
            QString());
    }

    void appsReachOnlyTheirFolder()
    {
        QFETCH(QString, body);
        QFETCH(QString, entries);
        QFETCH(QString, logged);
        QFETCH(QString, race);
        QFETCH(Mode, mode);
        QJsonObject manifest = test::appManifest(u"acme"_s);
        manifest[u"allowedHosts"_s] = QJsonArray();
        manifest[u"timeoutMs"_s] = 30000; // for a loaded machine
        const LoadedConnector app = install(manifest,
            u"import fs from 'node:fs';\nexport async function fetchMetric(request, ctx) {\n"_s.toUtf8()
                + filled(body).toUtf8() + "\n}\n");
        QVERIFY(test::writeBytes(QDir(app.directory).filePath(u"data.txt"_s), "plain"));
        makeEntries(app.directory, entries);
        if (QTest::currentTestFailed())
            return;

        std::jthread swapper;
        if (!race.isEmpty()) {
            const QByteArray file = QFile::encodeName(QDir(app.directory).filePath(race.section(u"->"_s, 0, 0)));
            const QByteArray link
                = QFile::encodeName(QDir(app.directory).filePath(u"swapped-"_s + race.section(u"->"_s, 0, 0)));
            QVERIFY(QFile::link(filled(race.section(u"->"_s, 1)), QFile::decodeName(link)));
            if (::renameat2(AT_FDCWD, file.constData(), AT_FDCWD, link.constData(), RENAME_EXCHANGE) != 0)
                QSKIP("this file system cannot exchange two names");
            swapper = std::jthread([file, link](const std::stop_token& stop) {
                while (!stop.stop_requested())
                    ::renameat2(AT_FDCWD, file.constData(), AT_FDCWD, link.constData(), RENAME_EXCHANGE);
            });
        }
        const auto folderEntries = [&app] {
            return QDir(app.directory).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden | QDir::System);
        };
        const QStringList folderBefore = folderEntries();

        const QString summary = fetchIn(app, mode);
        swapper = {};
        QCOMPARE(summary, u"ok mrr value=1.0"_s);
        const QString log = test::fileText(ConnectorLog::logURL(u"acme"_s));
        QVERIFY2(
            QRegularExpression(logged, QRegularExpression::MultilineOption).match(log).hasMatch(), qPrintable(log));
        QCOMPARE(folderEntries(), folderBefore);
        const QString seen = summary + log + test::fileText(RunnerLog::logURL(u"acme"_s));
        QVERIFY2(!seen.contains(test::kUserSecret), qPrintable(seen));
        QVERIFY2(!seen.contains(u"neighbour"_s), qPrintable(seen));
    }

    // An honest app whose folder is reached through a link (a home folder through one, as /home →
    // /var/home on some systems) runs in every mode: its files, `..` within it, its imports, JSON
    // imports and node_modules.
    void appsThroughALinkedFolderRun_data()
    {
        QTest::addColumn<Mode>("mode");
        QTest::newRow("sandbox") << Mode::sandbox;
        QTest::newRow("without bubblewrap") << Mode::kernel;
        QTest::newRow("with the fence alone") << Mode::fenceAlone;
    }

    void appsThroughALinkedFolderRun()
    {
        QFETCH(Mode, mode);
        QJsonObject manifest = test::appManifest(u"acme"_s);
        manifest[u"allowedHosts"_s] = QJsonArray();
        manifest[u"timeoutMs"_s] = 30000; // for a loaded machine
        const LoadedConnector installed = install(manifest, R"(import fs from 'node:fs';
            import { createRequire } from 'node:module';
            import data from './data.json' with { type: 'json' };
            import helper from 'helper';
            const require = createRequire(import.meta.url);
            export async function fetchMetric() {
              const own = fs.readFileSync('sub/../data.json', 'utf8').trim();
              const imported = (await import('./sub/more.mjs')).default;
              console.log(`read ${own} json ${data.n} package ${helper} required ${require('helper')} imported ${imported}`);
              return { value: data.n };
            })");
        const QDir folder(installed.directory);
        for (const auto& [name, text] :
            { std::pair { "data.json", R"({"n":1})" }, { "sub/more.mjs", "export default 'm';" },
                { "node_modules/helper/package.json", R"({"name":"helper","main":"index.js"})" },
                { "node_modules/helper/index.js", "module.exports = 'h';" } })
            QVERIFY(test::writeBytes(folder.filePath(QString::fromLatin1(name)), text));
        const QString linked = m_home->file(u"linked"_s);
        QVERIFY(QFile::link(QFileInfo(installed.directory).absolutePath(), linked));
        const std::optional<LoadedConnector> app = ConnectorRegistry::makeEntry(linked + u"/acme"_s, {});
        QVERIFY(app && app->manifest);

        QCOMPARE(fetchIn(*app, mode), u"ok mrr value=1.0"_s);
        const QString log = test::fileText(ConnectorLog::logURL(u"acme"_s));
        QVERIFY2(log.contains(uR"(  log read {"n":1} json 1 package h required h imported m)"_s), qPrintable(log));
    }
};

QTEST_GUILESS_MAIN(TestRunnerFolder)
#include "tst_runner_folder.moc"
