/*
 * Builds app and plugin folders on disk, broken and sound, and checks how they are loaded, judged
 * against approvals, imported and removed. The failure table holds functions that make a folder:
 * failureTexts() runs one in its own temporary directory, passes the path to failureOf() for the
 * chosen operation and compares the exact wording. The other tests call the registry and the
 * import directly and look at the files left behind. Links get the closest attention, since an app
 * folder may hold links that stay inside it but none that lead out.
 */
#include "runtime/apps/app_folder.h"
#include "runtime/apps/connector_import.h"
#include "runtime/apps/connector_registry.h"
#include "runtime/apps/plugin_digest.h"
#include "runtime/apps/plugin_registry.h"

#include "runtime/custom_app_fixture.h"
#include "support/temp_home.h"

#include <QTemporaryDir>
#include <QtTest>

#include <filesystem>
#include <functional>

#include <sys/stat.h>
#include <unistd.h>

using namespace bl;
using namespace Qt::StringLiterals;

namespace {

using FolderMaker = std::function<QString(const QString& parent)>; // makes a folder, returns its path

// An undefined value removes the key, while a null value is written as JSON null; the two lead to
// different failure texts.
QJsonObject manifestWith(const QString& id, const QString& key, const QJsonValue& value)
{
    QJsonObject manifest = test::appManifest(id);
    if (value.isUndefined())
        manifest.remove(key);
    else
        manifest[key] = value;
    return manifest;
}

// Nothing is written until the returned function runs. It captures by copy because that happens
// after the _data function has returned.
FolderMaker app(const QString& folder, const QJsonObject& manifest)
{
    return [=](const QString& parent) { return test::writeAppFolder(parent, folder, manifest); };
}

// An app whose entry names `entry`, and which runs `prepare` in its folder first.
FolderMaker appWithEntry(const QString& entry, std::function<void(const QString& folder)> prepare)
{
    // The empty QByteArray keeps the fixture from writing an entry file, so `prepare` can put a
    // link, a FIFO or a folder at that very path. If it does nothing, the entry is missing.
    return [=](const QString& parent) {
        const QString folder
            = test::writeAppFolder(parent, u"app"_s, manifestWith(u"app"_s, u"entry"_s, entry), QByteArray());
        prepare(folder);
        return folder;
    };
}

// Takes the target first, as symlink(2) does, and stores it as given: a relative target counts
// from the folder that holds the link, and it need not exist.
void link(const QString& target, const QString& at)
{
    // QVERIFY leaves only this helper, so callers carry on after a failure; failureTexts() checks
    // for that before it goes on.
    QVERIFY(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(at).constData()) == 0);
}

// A folder made by `make` that also holds the link `name` to what `target` gives for the folder.
FolderMaker withLink(FolderMaker make, const QString& name, std::function<QString(const QString& folder)> target)
{
    return [=](const QString& parent) {
        const QString folder = make(parent);
        // A name such as "lib/creds" needs its folder "lib" first, or the link could not be made.
        QDir(folder).mkpath(QFileInfo(folder + u'/' + name).path());
        link(target(folder), folder + u'/' + name);
        return folder;
    };
}

// An app whose folder holds the links l00 → l01 → … → the entry, `count` of them.
FolderMaker linkChain(int count)
{
    return [=](const QString& parent) {
        const QString folder = test::writeAppFolder(parent, u"app"_s, test::appManifest(u"app"_s));
        // Pads the number to two digits. With a count of 2 the links are l00 → l01 and l01 →
        // index.mjs, so following l00 takes exactly `count` links.
        const auto name = [](int i) { return u"l%1"_s.arg(i, 2, 10, QChar(u'0')); };
        for (int i = 0; i < count; ++i)
            link(i + 1 == count ? u"index.mjs"_s : name(i + 1), folder + u'/' + name(i));
        return folder;
    };
}

enum class Operation { load, import, loadPlugin };

// Gives the failure text of one operation, or nothing when there was no failure. `connectors`
// matters only for an import.
std::optional<QString> failureOf(Operation operation, const QString& folder, const QString& connectors)
{
    if (operation == Operation::loadPlugin) {
        const auto plugin = PluginRegistry::load(folder, {});
        // No plugin at all also gives nothing here, which still fails a row, since each one
        // expects a text.
        return plugin && plugin->state.isInvalid() ? std::optional(plugin->state.reason()) : std::nullopt;
    }
    if (operation == Operation::load) {
        const auto entry = ConnectorRegistry::makeEntry(folder, {});
        // A text of its own, so that a folder the registry passes over is not mistaken for one
        // that loaded.
        if (!entry)
            return u"(no entry)"_s;
        return entry->state.isInvalid() ? std::optional(entry->state.reason()) : std::nullopt;
    }
    // Only the import reports by exception. Just its own Failure type is turned into text; a file
    // system error would escape and fail the test.
    try {
        // The picked folder goes into the connectors folder.
        // NOLINTNEXTLINE(readability-suspicious-call-argument)
        ConnectorImport::importFolder(folder, connectors, false);
    } catch (const ConnectorImport::Failure& failure) {
        return failure.text();
    }
    return std::nullopt;
}

} // namespace

class TestCustomAppFolders : public QObject {
    Q_OBJECT
private slots:
    // Every wording a broken app folder can get, from loading and from importing.
    void failureTexts_data()
    {
        // Each row pairs a maker with the operation to try on its folder and the full text
        // expected back. The makers run later, one per row, so rows cannot disturb each other's
        // files.
        QTest::addColumn<FolderMaker>("make");
        QTest::addColumn<Operation>("operation");
        QTest::addColumn<QString>("text");
        const auto load = Operation::load;
        const auto import = Operation::import;
        const QString noManifest = u"No manifest.json in this folder."_s;

        QTest::newRow("no manifest") << FolderMaker([](const QString& p) {
            QDir(p).mkpath(u"app"_s);
            return p + u"/app"_s;
        }) << load << noManifest;
        QTest::newRow("missing id") << app(u"app"_s, manifestWith(u"app"_s, u"id"_s, QJsonValue::Undefined)) << load
                                    << u"manifest.json is missing \"id\"."_s;
        QTest::newRow("metrics is an object") << app(u"app"_s, manifestWith(u"app"_s, u"metrics"_s, QJsonObject {}))
                                              << load << u"manifest.json has the wrong type for \"metrics\"."_s;
        QTest::newRow("null auth") << app(u"app"_s, manifestWith(u"app"_s, u"auth"_s, QJsonValue::Null)) << load
                                   << u"manifest.json has no value for \"auth\"."_s;
        QTest::newRow("not JSON") << FolderMaker([](const QString& p) {
            test::writeBytes(p + u"/app/manifest.json"_s, "{ nope");
            return p + u"/app"_s;
        }) << load << u"manifest.json could not be read."_s;
        // The folder's name and the manifest's id must match exactly, letter case included.
        QTest::newRow("name differs in case")
            << app(u"weather"_s, test::appManifest(u"Weather"_s)) << load
            << u"This folder is named \"weather\" but its manifest says \"Weather\"."_s;
        QTest::newRow("entry missing") << appWithEntry(u"connector.mjs"_s, [](const QString&) {}) << load
                                       << u"connector.mjs is missing."_s;

        // The entry script stays inside the app folder, and is a regular file of sane size.
        QTest::newRow("entry absolute") << appWithEntry(u"/dev/zero"_s, [](const QString&) {}) << load
                                        << u"/dev/zero is missing."_s;
        // The path leads straight back to a file that exists in the app folder, and is refused all
        // the same because it climbs out on the way.
        QTest::newRow("entry climbs out")
            << appWithEntry(u"../app/index.mjs"_s, [](const QString& f) { test::writeBytes(f + u"/index.mjs"_s, "x"); })
            << load << u"../app/index.mjs is missing."_s;
        QTest::newRow("entry links out") << appWithEntry(u"index.mjs"_s, [](const QString& f) {
            test::writeBytes(f + u"/../outside.mjs"_s, "x");
            link(f + u"/../outside.mjs"_s, f + u"/index.mjs"_s);
        }) << load << u"index.mjs is missing."_s;
        QTest::newRow("entry links to /dev/zero")
            << appWithEntry(u"index.mjs"_s, [](const QString& f) { link(u"/dev/zero"_s, f + u"/index.mjs"_s); }) << load
            << u"index.mjs is missing."_s;
        // Opening a FIFO for reading normally waits for a writer, and none comes here, so a loader
        // that simply opened the entry would hang.
        QTest::newRow("entry is a FIFO") << appWithEntry(u"index.mjs"_s, [](const QString& f) {
            QVERIFY(::mkfifo(QFile::encodeName(f + u"/index.mjs"_s).constData(), 0600) == 0);
        }) << load << u"index.mjs is missing."_s;
        QTest::newRow("entry is a folder")
            << appWithEntry(u"dist"_s, [](const QString& f) { QDir(f).mkpath(u"dist"_s); }) << load
            << u"dist is missing."_s;
        // One byte over the limit. Resizing sets the length without writing 16 MiB of data.
        QTest::newRow("entry over 16 MiB") << appWithEntry(u"index.mjs"_s, [](const QString& f) {
            QFile file(f + u"/index.mjs"_s);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.resize(kMaxAppFileBytes + 1));
        }) << load << u"index.mjs is missing."_s;
        QTest::newRow("manifest is a FIFO") << FolderMaker([](const QString& p) {
            QDir(p).mkpath(u"app"_s);
            // QVERIFY contains a plain return, which does not fit a lambda that returns a QString;
            // the inner lambda gives it a void function to leave.
            [&] { QVERIFY(::mkfifo(QFile::encodeName(p + u"/app/manifest.json"_s).constData(), 0600) == 0); }();
            return p + u"/app"_s;
        }) << load << noManifest;

        // Plugins word the same failures the same way; their entry is read by the same rules.
        const auto plugin = Operation::loadPlugin;
        QTest::newRow("plugin: no manifest") << FolderMaker([](const QString& p) {
            QDir(p).mkpath(u"stars"_s);
            return p + u"/stars"_s;
        }) << plugin << noManifest;
        // The number 3 stands where a string belongs, so the key is present but of the wrong type.
        QJsonObject pluginNamed3 = test::pluginManifest(u"Stars"_s);
        pluginNamed3[u"name"_s] = 3;
        QTest::newRow("plugin: wrong type")
            << app(u"stars"_s, pluginNamed3) << plugin << u"manifest.json has the wrong type for \"name\"."_s;
        // An app's manifest does not pass as a plugin's: it lacks a key that only plugins are
        // asked for here.
        QTest::newRow("plugin: an app's manifest") << app(u"stars"_s, test::appManifest(u"stars"_s)) << plugin
                                                   << u"manifest.json is missing \"shortLabel\"."_s;
        QTest::newRow("plugin: entry missing") << FolderMaker([](const QString& p) {
            return test::writeAppFolder(p, u"stars"_s, test::pluginManifest(u"Stars"_s), QByteArray());
        }) << plugin << u"index.mjs is missing."_s;
        QTest::newRow("plugin: entry links out") << FolderMaker([](const QString& p) {
            const QString folder = test::writeAppFolder(p, u"stars"_s, test::pluginManifest(u"Stars"_s), QByteArray());
            link(u"/dev/zero"_s, folder + u"/index.mjs"_s);
            return folder;
        }) << plugin << u"index.mjs is missing."_s;

        // Node.js follows links: a folder holding one that leads outside is refused.
        const auto leadsOut
            = [](const QString& name) { return name + u" is a link that leads outside the app's folder."_s; };
        const auto above = [](const QString&) { return u".."_s; };
        // No row creates secret.json, so these links dangle. Where a link would lead is enough to
        // refuse it.
        const auto outside = [](const QString& folder) { return folder + u"/../secret.json"_s; };
        const FolderMaker plain = app(u"app"_s, test::appManifest(u"app"_s));
        QTest::newRow("link to a file outside")
            << withLink(plain, u"lib/creds"_s, outside) << load << leadsOut(u"lib/creds"_s);
        QTest::newRow("link to the folder above") << withLink(plain, u"up"_s, above) << load << leadsOut(u"up"_s);
        // The link lies in the app folder itself, so "../../" ends above the row's temporary
        // directory.
        QTest::newRow("link to nothing yet, outside")
            << withLink(plain, u"later"_s, [](const QString&) { return u"../../not-yet"_s; }) << load
            << leadsOut(u"later"_s);
        QTest::newRow("plugin: link to the folder above") << withLink(app(u"stars"_s, test::pluginManifest(u"Stars"_s)),
            u"up"_s, above) << plugin << leadsOut(u"up"_s);
        // Judged step by step as the kernel follows it, not by its text: the detour through "out"
        // goes wherever "out" and "d" lead once they exist.
        const auto detour = [](const QString& name) {
            // Taken as text, "../out/d/../../app/index.mjs" shortens to "../app/index.mjs", which
            // is inside. If "d" were itself a link, though, ".." would step up from its target
            // instead, so the short form proves nothing.
            return [=](const QString&) { return u"../out/d/../../"_s + name + u"/index.mjs"_s; };
        };
        QTest::newRow("link out and back in")
            << withLink(plain, u"probe"_s, detour(u"app"_s)) << load << leadsOut(u"probe"_s);
        QTest::newRow("plugin: link out and back in") << withLink(app(u"stars"_s, test::pluginManifest(u"Stars"_s)),
            u"probe"_s, detour(u"stars"_s)) << plugin << leadsOut(u"probe"_s);
        // From "lib" the path goes up to the app folder, into "gone" and back, then up once more
        // and out to "secret".
        QTest::newRow("link to nothing yet, climbing out past it")
            << withLink(plain, u"lib/x"_s, [](const QString&) { return u"../gone/../../secret"_s; }) << load
            << leadsOut(u"lib/x"_s);
        // "sibling" exists but "gone" does not. As text the path returns to the app's own entry,
        // yet it passes through a name outside the folder that could later become a link.
        QTest::newRow("link to nothing yet, through a folder outside") << withLink(
            plain, u"lib/later"_s, [](const QString& folder) {
                QDir(folder).mkpath(u"../sibling"_s);
                return u"../../sibling/gone/../../app/index.mjs"_s;
            }) << load << leadsOut(u"lib/later"_s);
        // The kernel follows 40 links for one path, no more.
        QTest::newRow("41 links in a row") << linkChain(41) << load
                                           << u"l00 is a link that could not be followed (Too many levels of symbolic "
                                              "links), so the app's folder could not be checked."_s;
        // The link points at itself, so it runs into the same limit instead of being followed for
        // ever.
        QTest::newRow("link loop")
            << withLink(plain, u"loop"_s, [](const QString&) { return u"loop"_s; }) << load
            << u"loop is a link that could not be followed (Too many levels of symbolic links), so "
               "the app's folder could not be checked."_s;
        QTest::newRow("import: link to a file outside")
            << withLink(plain, u"creds"_s, outside) << import << leadsOut(u"creds"_s);
        // Inside the picked folder by its name, outside once copied.
        QTest::newRow("import: link that names the picked folder")
            << withLink(plain, u"lib"_s, [](const QString& folder) { return folder + u"/index.mjs"_s; }) << import
            << leadsOut(u"lib"_s);

        // An import has one text for a missing manifest, one that is not JSON and one that lacks a
        // key; loading tells these apart.
        const QString unreadable = u"No readable manifest.json in this folder."_s;
        QTest::newRow("import: a file") << FolderMaker([](const QString& p) {
            test::writeBytes(p + u"/file.txt"_s, "x");
            return p + u"/file.txt"_s;
        }) << import << u"Pick the folder that contains manifest.json."_s;
        QTest::newRow("import: no manifest") << FolderMaker([](const QString& p) {
            QDir(p).mkpath(u"app"_s);
            return p + u"/app"_s;
        }) << import << unreadable;
        QTest::newRow("import: not JSON") << FolderMaker([](const QString& p) {
            test::writeBytes(p + u"/app/manifest.json"_s, "nope");
            return p + u"/app"_s;
        }) << import << unreadable;
        QTest::newRow("import: missing key")
            << app(u"app"_s, manifestWith(u"app"_s, u"createdAt"_s, QJsonValue::Undefined)) << import << unreadable;
        QTest::newRow("import: entry missing")
            << appWithEntry(u"main.mjs"_s, [](const QString&) {}) << import << u"main.mjs is missing."_s;
        // Used as a folder name, ".." would be the parent of the connectors folder and "." that
        // folder itself. The last id holds a NUL character: cut off there, as a C string would be,
        // it would pass for "..". The folder is called "picked" throughout, as an import does not
        // ask for its name to match the id.
        for (const QString& id : { u".."_s, u"."_s, u""_s, u"a/b"_s, u"..\u0000x"_s })
            QTest::addRow("import: id \"%s\"", qPrintable(id))
                << app(u"picked"_s, test::appManifest(id)) << import << u'"' + id + u"\" is not a valid app id."_s;
        // The maker has to use the same "connectors" folder that failureTexts() hands to the
        // import.
        QTest::newRow("import: already installed") << FolderMaker([](const QString& p) {
            test::writeAppFolder(p + u"/connectors"_s, u"app"_s, test::appManifest(u"app"_s));
            return test::writeAppFolder(p, u"app"_s, test::appManifest(u"app"_s));
        }) << import << u"\"app\" is already installed. Remove it first to load it again."_s;
        // A plain file sits where the connectors folder belongs, so the copy fails and the
        // system's own error text follows the colon.
        QTest::newRow("import: copy fails") << FolderMaker([](const QString& p) {
            test::writeBytes(p + u"/connectors"_s, "a file where the folder should be");
            return test::writeAppFolder(p, u"app"_s, test::appManifest(u"app"_s));
        }) << import << u"The app could not be copied: Not a directory"_s;
    }
    void failureTexts()
    {
        QFETCH(FolderMaker, make);
        QFETCH(Operation, operation);
        QFETCH(QString, text);
        QTemporaryDir dir;
        const QString folder = make(dir.path());
        // A failed QVERIFY inside a maker ends only that maker, so stop here before judging a
        // folder that is half made.
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(failureOf(operation, folder, dir.path() + u"/connectors"_s), std::optional(text));
    }

    // The counterpart of the link failures above: links that stay inside the folder, however they
    // are written, must not stop it from loading.
    void entriesInsideTheFolderLoad()
    {
        QTemporaryDir dir;
        const QString folder = test::writeAppFolder(
            dir.path(), u"app"_s, manifestWith(u"app"_s, u"entry"_s, u"dist/index.mjs"_s), "run();");
        const auto loaded = loadConnectorFolder(u"app"_s, folder);
        QVERIFY(loaded);
        // The hash covers the manifest's bytes as they are on disk, followed by the entry's.
        QCOMPARE(
            loaded->contentHash, PluginDigest::contentDigest(*test::readBack(folder + u"/manifest.json"_s), "run();"));

        // Links that stay inside the folder are fine, to files and to folders, and so is a copy of it.
        QFile::rename(folder + u"/dist/index.mjs"_s, folder + u"/dist/real.mjs"_s);
        // From here the entry itself is a link, given as an absolute path into the same folder.
        link(folder + u"/dist/real.mjs"_s, folder + u"/dist/index.mjs"_s);
        link(u"dist"_s, folder + u"/build"_s);
        link(u"../dist/real.mjs"_s, folder + u"/dist/again.mjs"_s);
        QVERIFY(loadConnectorFolder(u"app"_s, folder));
        link(u"dist/real.mjs"_s, folder + u"/relative.mjs"_s);
        link(u"../app/dist/real.mjs"_s, folder + u"/by-name.mjs"_s); // through the parent, straight back
        // Nothing exists at "gen/out.mjs", but the place is inside the folder, so the dangling
        // link is accepted.
        link(u"gen/out.mjs"_s, folder + u"/not-built-yet.mjs"_s);
        // An absolute link would still point at the picked folder after the copy, and so lead
        // outside it. The entry therefore becomes a relative link before the import.
        QFile::remove(folder + u"/dist/index.mjs"_s);
        link(u"real.mjs"_s, folder + u"/dist/index.mjs"_s);
        QVERIFY(loadConnectorFolder(u"app"_s, folder));
        QVERIFY(ConnectorImport::importFolder(folder, dir.filePath(u"connectors"_s), false).id == u"app"_s);
        // "by-name.mjs" goes through the parent to "app", which still works because the copy has
        // the same folder name.
        QVERIFY(loadConnectorFolder(u"app"_s, dir.filePath(u"connectors/app"_s)));

        // Reached through a link, as a home folder can be; a link inside may name the folder that way.
        link(dir.filePath(u"connectors"_s), dir.filePath(u"via"_s));
        link(dir.filePath(u"via/app/index.mjs"_s), dir.filePath(u"connectors/app/named.mjs"_s));
        QVERIFY(loadConnectorFolder(u"app"_s, dir.filePath(u"via/app"_s)));

        // Forty links for one path is the most that is accepted; see the row with 41.
        QVERIFY(loadConnectorFolder(u"app"_s, linkChain(40)(dir.filePath(u"chain"_s))));
    }

    // An entry the walk cannot read could hide a link that leads outside: the folder is refused.
    void entriesOfTheListing()
    {
        QTemporaryDir dir;
        test::writeBytes(dir.filePath(u"notes.txt"_s), "x");
        // This app is complete and its id matches its folder, so only the leading dot keeps it
        // from getting an entry.
        test::writeAppFolder(dir.path(), u".hidden"_s, test::appManifest(u".hidden"_s));
        QVERIFY(!ConnectorRegistry::makeEntry(dir.filePath(u"notes.txt"_s), {}));
        QVERIFY(!ConnectorRegistry::makeEntry(dir.filePath(u".hidden"_s), {}));
        QVERIFY(!ConnectorRegistry::makeEntry(dir.filePath(u"absent"_s), {}));

        QDir(dir.path()).mkpath(u"empty"_s);
        // A folder without a manifest still gets an entry, so that it can be shown with its
        // reason. Its id and display name both come from the folder, and it has no hash, grants or
        // metrics.
        const auto invalid = ConnectorRegistry::makeEntry(dir.filePath(u"empty"_s), {});
        QVERIFY(invalid);
        QCOMPARE(invalid->id, u"empty"_s);
        QCOMPARE(invalid->displayName(), u"empty"_s);
        QVERIFY(!invalid->manifest);
        QVERIFY(invalid->contentHash.isEmpty());
        QCOMPARE(invalid->grants, ConnectorGrants::none());
        QCOMPARE(invalid->metricCount(), 0);
    }

    void approvalStates_data()
    {
        QTest::addColumn<QJsonArray>("hosts");
        QTest::addColumn<std::optional<QString>>("stored");
        QTest::addColumn<PluginState>("state");
        QTest::addColumn<QStringList>("newGrants");
        const QJsonArray one { u"api.example.com"_s };
        // New grants are listed only against an earlier approval, so the list is empty here
        // although the app asks for a host.
        QTest::newRow("never approved") << one << std::optional<QString>() << PluginState::pendingApproval()
                                        << QStringList {};
        QTest::newRow("empty grants, asks for nothing")
            << QJsonArray {} << std::optional(u"g1|hosts:|cred:|auth:"_s) << PluginState::ready() << QStringList {};
        // The approval names a host that the manifest no longer asks for. Asking for less than was
        // approved needs no new approval.
        QTest::newRow("approval covers more")
            << one << std::optional(u"g1|hosts:api.example.com,old.example|cred:|auth:token"_s) << PluginState::ready()
            << QStringList {};
        // Hosts are put in lower case before they are compared, so "New.example" is reported as
        // "new.example".
        QTest::newRow("one more host") << QJsonArray { u"api.example.com"_s, u"New.example"_s }
                                       << std::optional(u"g1|hosts:api.example.com|cred:|auth:token"_s)
                                       << PluginState::modified() << QStringList { u"reach new.example"_s };
        // A stored value without a list of grants still counts as approval for this app, which
        // asks for no host credentials.
        QTest::newRow("legacy approval") << one << std::optional(u"true"_s) << PluginState::ready() << QStringList {};
    }
    void approvalStates()
    {
        QFETCH(QJsonArray, hosts);
        QFETCH(std::optional<QString>, stored);
        QFETCH(PluginState, state);
        QFETCH(QStringList, newGrants);
        QTemporaryDir dir;
        QJsonObject manifest = manifestWith(u"app"_s, u"allowedHosts"_s, hosts);
        // The fixture's manifest has an auth field, which would be a grant too, so it has to go
        // for the app to ask for nothing.
        if (hosts.isEmpty())
            manifest[u"auth"_s] = QJsonArray {};
        const QString folder = test::writeAppFolder(dir.path(), u"app"_s, manifest);
        // An approval stored for another app is there in each row and must not count for this one.
        QMap<QString, QString> approvals { { u"other"_s, u"g1"_s } };
        if (stored)
            approvals.insert(u"app"_s, *stored);
        const auto entry = ConnectorRegistry::makeEntry(folder, approvals);
        QVERIFY(entry);
        QCOMPARE(entry->state, state);
        QCOMPARE(entry->newGrants, newGrants);
        // The entry's grants are what the manifest asks for now, not what was stored with the
        // approval.
        QCOMPARE(entry->grants, requiredGrants(*entry->manifest));
        QCOMPARE(entry->contentHash.size(), 64);
        QCOMPARE(entry->metricCount(), 1);
        QCOMPARE(entry->displayName(), u"App app"_s);
    }

    void iconFileOfTheApp()
    {
        QTemporaryDir dir;
        QJsonObject manifest = test::appManifest(u"app"_s);
        manifest[u"icon"_s] = QJsonObject { { u"type"_s, u"file"_s }, { u"path"_s, u"icon.png"_s } };
        const QString folder = test::writeAppFolder(dir.path(), u"app"_s, manifest);
        // The manifest names icon.png, but the file is not there yet, so there is no icon.
        QVERIFY(!ConnectorRegistry::makeEntry(folder, {})->iconFile());
        test::writeBytes(folder + u"/icon.png"_s, "png");
        QCOMPARE(ConnectorRegistry::makeEntry(folder, {})->iconFile(), std::optional(folder + u"/icon.png"_s));
    }

    void displayPath_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("home");
        QTest::addColumn<QString>("shown");
        QTest::newRow("inside") << u"/home/al/apps/x"_s << u"/home/al"_s << u"~/apps/x"_s;
        QTest::newRow("home with a slash") << u"/home/al/x"_s << u"/home/al/"_s << u"~/x"_s;
        QTest::newRow("home itself") << u"/home/al"_s << u"/home/al"_s << u"~"_s;
        // "/home/alice/x" does start with "/home/al", so a match that ignored the slash after it
        // would give "~ice/x".
        QTest::newRow("longer name, no boundary") << u"/home/alice/x"_s << u"/home/al"_s << u"/home/alice/x"_s;
        QTest::newRow("outside") << u"/srv/apps/x"_s << u"/home/al"_s << u"/srv/apps/x"_s;
    }
    void displayPath()
    {
        QFETCH(QString, path);
        QFETCH(QString, home);
        QFETCH(QString, shown);
        QCOMPARE(abbreviatedPath(path, home), shown);
    }

    void displayPathUsesTheUsersHome()
    {
        // If the home folder is the root, the test has no separate home prefix to check.
        if (QDir::homePath() == u"/"_s)
            QSKIP("no home folder to shorten");
        LoadedConnector inside;
        inside.directory = QDir::homePath() + u"/apps/weather"_s;
        QCOMPARE(inside.displayPath(), u"~/apps/weather"_s);
        LoadedConnector outside;
        outside.directory = u"/opt/apps/weather"_s;
        QCOMPARE(outside.displayPath(), u"/opt/apps/weather"_s);
    }

    void importInstallsUnderTheManifestId()
    {
        QTemporaryDir dir;
        // The folder's name differs from the id on purpose: the import installs under the
        // manifest's id, "weather".
        const QString picked = test::writeAppFolder(dir.path(), u"my-app-copy"_s, test::appManifest(u"weather"_s));
        test::writeBytes(picked + u"/lib/util.mjs"_s, "util");
        const QString connectors = dir.filePath(u"support/connectors"_s); // not there yet
        const ConnectorManifest manifest = ConnectorImport::importFolder(picked, connectors, false);
        QCOMPARE(manifest.id, u"weather"_s);
        // The import creates the missing folders, and leaves the connectors folder open to its
        // owner only.
        QCOMPARE(test::fileMode(connectors), 0700);
        QCOMPARE(test::readBack(connectors + u"/weather/lib/util.mjs"_s), std::optional(QByteArray("util")));
        const auto entry = ConnectorRegistry::makeEntry(connectors + u"/weather"_s, {});
        QCOMPARE(entry->state, PluginState::pendingApproval());

        // Installed already: nothing is copied over the installed folder.
        test::writeBytes(picked + u"/index.mjs"_s, "changed");
        QVERIFY_THROWS_EXCEPTION(ConnectorImport::Failure, ConnectorImport::importFolder(picked, connectors, false));
        QCOMPARE(
            test::readBack(connectors + u"/weather/index.mjs"_s), std::optional(QByteArray("export default {};\n")));
        // Replacing deletes the old folder first.
        test::writeBytes(connectors + u"/weather/stale.txt"_s, "old");
        ConnectorImport::importFolder(picked, connectors, true);
        QCOMPARE(test::readBack(connectors + u"/weather/index.mjs"_s), std::optional(QByteArray("changed")));
        QVERIFY(!QFileInfo::exists(connectors + u"/weather/stale.txt"_s));
    }

    // The id has to be checked before the connectors folder is created, so a refused import leaves
    // nothing behind.
    void badIdsCreateNothing()
    {
        QTemporaryDir dir;
        const QString picked = test::writeAppFolder(dir.path(), u"picked"_s, test::appManifest(u".."_s));
        QVERIFY_THROWS_EXCEPTION(
            ConnectorImport::Failure, ConnectorImport::importFolder(picked, dir.filePath(u"connectors"_s), false));
        QVERIFY(!QFileInfo::exists(dir.filePath(u"connectors"_s)));
    }

    void removal()
    {
        QTemporaryDir dir;
        const QString connectors = dir.filePath(u"connectors"_s);
        test::writeAppFolder(connectors, u"app"_s, test::appManifest(u"app"_s));
        ConnectorImport::removeApp(u"absent"_s, connectors); // nothing there: no error
        ConnectorImport::removeApp(u"app"_s, connectors);
        QVERIFY(!QFileInfo::exists(connectors + u"/app"_s));
        QVERIFY(QFileInfo(connectors).isDir());

        // An id is joined to the connectors path and then deleted, so ".." would take the parent
        // folder and "." the connectors folder itself. The check after the loop shows that the
        // folder survived.
        for (const QString& id : { u".."_s, u"."_s, u""_s, u"a/b"_s }) {
            try {
                ConnectorImport::removeApp(id, connectors);
                // QFAIL returns from the test and throws nothing, so the catch below cannot hide
                // it.
                QFAIL("a bad id was accepted");
            } catch (const ConnectorImport::Failure& failure) {
                QCOMPARE(failure.text(), u'"' + id + u"\" is not a valid app id."_s);
            }
        }
        QVERIFY(QFileInfo(connectors).isDir());
    }

    void removingALinkLeavesItsTargetAlone()
    {
        QTemporaryDir dir;
        const QString connectors = dir.filePath(u"connectors"_s);
        QDir().mkpath(connectors);
        const QString elsewhere
            = test::writeAppFolder(dir.filePath(u"elsewhere"_s), u"app"_s, test::appManifest(u"app"_s));
        link(elsewhere, connectors + u"/app"_s);
        ConnectorImport::removeApp(u"app"_s, connectors);
        // exists() follows links and isSymLink() looks at the link itself. Both are needed, since
        // a link whose target was deleted would also make exists() false.
        QVERIFY(!QFileInfo(connectors + u"/app"_s).isSymLink());
        QVERIFY(!QFileInfo::exists(connectors + u"/app"_s));
        QVERIFY(QFileInfo::exists(elsewhere + u"/manifest.json"_s));
        QVERIFY(QFileInfo::exists(elsewhere + u"/index.mjs"_s));

        // A dangling link is removed too.
        link(dir.filePath(u"gone"_s), connectors + u"/ghost"_s);
        ConnectorImport::removeApp(u"ghost"_s, connectors);
        QVERIFY(!QFileInfo(connectors + u"/ghost"_s).isSymLink());
    }

    void removalReportsTheFileSystemsError()
    {
        // The kernel's folders refuse every deletion, root's included.
        try {
            // "fdinfo" is a valid id, so the call gets past the id check to the deletion itself.
            // The refusal comes back as a filesystem_error with its code kept, not as a
            // ConnectorImport::Failure.
            ConnectorImport::removeApp(u"fdinfo"_s, u"/proc/self"_s);
            QFAIL("the deletion was refused, yet no error came back");
        } catch (const std::filesystem::filesystem_error& error) {
            QVERIFY2(error.code() == std::errc::operation_not_permitted, error.what());
        }
    }
};

QTEST_GUILESS_MAIN(TestCustomAppFolders)
#include "tst_custom_app_folders.moc"
