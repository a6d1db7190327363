/*
 * Covers how a custom app icon is decoded, written and resolved to a file, and how the catalog
 * turns an id into an app with a name, symbol and colours. Lookup ignores case and makes up a
 * placeholder app for ids it does not list, so it gives a usable result even for an absent id.
 * Apps built with forCustomApp() can borrow their looks from a catalog entry, which ties the two
 * halves together. The file tests build real folders, links and a pipe in a temporary directory.
 */
#include "core/logic/app_catalog.h"
#include "core/records/custom_app_icon.h"

#include <QtTest>

#include <sys/stat.h>

using namespace bl;
using namespace Qt::StringLiterals;

namespace {

CustomAppIcon readIcon(const QByteArray& json) { return CustomAppIcon::fromJson(JsonReader::parse(json)); }

CustomAppIcon fileIcon(const QString& name) { return { CustomAppIcon::File { name } }; }

// Returns true only if all three bytes were accepted. The file is flushed and closed when the
// QFile goes out of scope, so it is on disk once the caller continues.
bool touch(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write("png") == 3;
}

} // namespace

class TestAppCatalog : public QObject {
    Q_OBJECT
private slots:
    // The second column is the exact text expected after writing. Its keys are in alphabetical
    // order because QJsonObject keeps them sorted, whatever order the input used.
    void iconDecoding_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QByteArray>("written"); // empty when decoding must fail
        QTest::newRow("symbol without tint") << QByteArray(R"({"type":"symbol","name":"chart.bar"})")
                                             << QByteArray(R"({"name":"chart.bar","type":"symbol"})");
        QTest::newRow("symbol with tint") << QByteArray(R"({"type":"symbol","name":"bolt","tint":"FF0000"})")
                                          << QByteArray(R"({"name":"bolt","tint":"FF0000","type":"symbol"})");
        // The name does not belong to an emoji icon and is dropped on writing.
        QTest::newRow("emoji") << QByteArray(R"({"type":"emoji","value":"🚀","name":"x"})")
                               << QByteArray(R"({"type":"emoji","value":"🚀"})");
        QTest::newRow("app") << QByteArray(R"({"type":"app","appId":"stripe"})")
                             << QByteArray(R"({"appId":"stripe","type":"app"})");
        QTest::newRow("file") << QByteArray(R"({"type":"file","path":"icon.png"})")
                              << QByteArray(R"({"path":"icon.png","type":"file"})");
        // A type that is not recognised decodes to an unknown icon without its other fields being
        // checked, so the numeric name does no harm here. The original type text is not kept.
        QTest::newRow("other type") << QByteArray(R"({"type":"sticker","name":7,"url":"x"})")
                                    << QByteArray(R"({"type":"unknown"})");
        QTest::newRow("emoji without value") << QByteArray(R"({"type":"emoji"})") << QByteArray();
        QTest::newRow("no type") << QByteArray(R"({"name":"bolt"})") << QByteArray();
        QTest::newRow("type not text") << QByteArray(R"({"type":3})") << QByteArray();
        QTest::newRow("symbol name not text") << QByteArray(R"({"type":"symbol","name":1})") << QByteArray();
        QTest::newRow("tint not text") << QByteArray(R"({"type":"symbol","name":"a","tint":1})") << QByteArray();
        // The path is required for a file icon; a name does not stand in for it.
        QTest::newRow("file without path") << QByteArray(R"({"type":"file","name":"icon.png"})") << QByteArray();
    }
    void iconDecoding()
    {
        QFETCH(QByteArray, json);
        QFETCH(QByteArray, written);
        if (written.isEmpty()) {
            QVERIFY_THROWS_EXCEPTION(DecodingError, readIcon(json));
            return;
        }
        const CustomAppIcon icon = readIcon(json);
        QCOMPARE(toJsonBytes(icon.toJson()), written);
        // Reading the written form must give the same icon. For the unrecognised type this means
        // that "unknown" itself decodes to the unknown icon.
        QCOMPARE(readIcon(written), icon);
    }

    void iconEqualityAndHash()
    {
        const CustomAppIcon noTint { CustomAppIcon::Symbol { u"bolt"_s, std::nullopt } };
        const CustomAppIcon emptyTint { CustomAppIcon::Symbol { u"bolt"_s, u""_s } };
        // No tint and an empty tint are different states and must not be merged.
        QVERIFY(noTint != emptyTint);
        QVERIFY(qHash(noTint) != qHash(emptyTint));
        // Same text in different cases is a different icon.
        QVERIFY(CustomAppIcon { CustomAppIcon::App { u"x"_s } } != CustomAppIcon { CustomAppIcon::File { u"x"_s } });
        // Five entries leave three: the repeated noTint and the second file icon are duplicates.
        QSet<CustomAppIcon> set { noTint, emptyTint, noTint, fileIcon(u"a"_s), fileIcon(u"a"_s) };
        QCOMPARE(set.size(), 3);
    }

    // The names refer to entries that the slot below creates afresh for each row. Only a plain
    // name that leads to a regular file within the folder may be found.
    void iconFileStaysInsideTheFolder_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("found");
        QTest::newRow("regular file") << u"icon.png"_s << true;
        QTest::newRow("link to a file inside") << u"alias.png"_s << true;
        QTest::newRow("missing file") << u"missing.png"_s << false;
        // A file does exist at this path, as it does for the sub path in the next row, so the
        // refusal cannot be put down to a missing file.
        QTest::newRow("parent path") << u"../icon.png"_s << false;
        QTest::newRow("sub path") << u"sub/icon.png"_s << false;
        QTest::newRow("dot") << u"."_s << false;
        QTest::newRow("dot dot") << u".."_s << false;
        // Joined to the folder, an empty name would point at the folder itself.
        QTest::newRow("empty") << QString() << false;
        // The link sits inside the folder, so checking the name alone would not be enough; what
        // counts is where it leads.
        QTest::newRow("link to a file outside") << u"escape.png"_s << false;
        QTest::newRow("link to a device") << u"null.png"_s << false;
        // The pipe is inside the folder and has a plain name, so only its file type rules it out.
        // Opening a pipe for reading can block until a writer appears.
        QTest::newRow("named pipe") << u"pipe.png"_s << false;
        QTest::newRow("folder") << u"sub"_s << false;
        QTest::newRow("dangling link") << u"dangling.png"_s << false;
    }
    void iconFileStaysInsideTheFolder()
    {
        QFETCH(QString, name);
        QFETCH(bool, found);
        QTemporaryDir root;
        // The icon folder is one level below the temporary root, which leaves room for files that
        // are outside it yet still cleaned up with the root.
        const QString app = root.filePath(u"app"_s);
        QVERIFY(QDir().mkpath(app + u"/sub"_s));
        QVERIFY(touch(app + u"/icon.png"_s));
        QVERIFY(touch(app + u"/sub/icon.png"_s));
        QVERIFY(touch(root.filePath(u"icon.png"_s)));
        QVERIFY(touch(root.filePath(u"secret.png"_s)));
        QVERIFY(QFile::link(app + u"/icon.png"_s, app + u"/alias.png"_s));
        QVERIFY(QFile::link(root.filePath(u"secret.png"_s), app + u"/escape.png"_s));
        QVERIFY(QFile::link(u"/dev/null"_s, app + u"/null.png"_s));
        // The target gone.png is never created; a symbolic link can be made without it.
        QVERIFY(QFile::link(app + u"/gone.png"_s, app + u"/dangling.png"_s));
        // Qt has no call for making a named pipe, hence the POSIX one, which returns 0 on success.
        QCOMPARE(::mkfifo(QFile::encodeName(app + u"/pipe.png"_s).constData(), 0600), 0);

        const auto url = fileIcon(name).fileURL(app);
        // The result is the folder joined with the requested name. For alias.png that is the path
        // of the link, not of the icon.png it points to.
        if (found)
            QCOMPARE(url, std::optional(app + u'/' + name));
        else
            QCOMPARE(url, std::nullopt);
    }

    // A file named like the symbol exists in the folder, so the empty result for the symbol icon
    // comes from its kind. The file icon with the same text finds it.
    void onlyFileIconsHaveAFile()
    {
        QTemporaryDir root;
        QVERIFY(touch(root.filePath(u"bolt"_s)));
        const CustomAppIcon symbol { CustomAppIcon::Symbol { u"bolt"_s, std::nullopt } };
        QCOMPARE(symbol.fileURL(root.path()), std::nullopt);
        QCOMPARE(fileIcon(u"bolt"_s).fileURL(root.path()), std::optional(root.filePath(u"bolt"_s)));
    }

    // Ties the list to the lookup: each listed id must lead back to its own entry. First and last
    // position are pinned too, so reordering the ends or adding an entry means updating this test.
    void builtInList()
    {
        const auto& all = AppCatalog::all();
        QCOMPARE(all.size(), 22);
        QCOMPARE(all.first().id, u"stripe"_s);
        QCOMPARE(all.last().id, u"custom"_s);
        QSet<QString> ids;
        for (const MetricApp& app : all) {
            ids.insert(app.id);
            // Colours are six characters with no leading hash sign.
            QCOMPARE(app.accentHex.size(), 6);
            QCOMPARE(app.customIcon, std::nullopt);
            QCOMPARE(AppCatalog::app(app.id), app);
        }
        // A set drops duplicates, so equal sizes prove that the ids are unique.
        QCOMPARE(ids.size(), all.size());
        const MetricApp posthog = AppCatalog::app(u"posthog"_s);
        QCOMPARE(posthog.chartHex, std::optional(u"F54E00"_s));
        // The shown name is stored data and need not resemble the id.
        QCOMPARE(AppCatalog::app(u"anthropic"_s).name, u"Claude"_s);
    }

    void lookup_data()
    {
        QTest::addColumn<std::optional<QString>>("id");
        QTest::addColumn<QString>("expectedId");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QString>("accent");
        // Rows for ids outside the catalog share one placeholder symbol and accent, so only the id
        // and the derived name vary.
        const auto made = [](const char* row, const std::optional<QString>& id, const QString& key, const QString& n) {
            QTest::newRow(row) << id << key << n << u"app.dashed"_s << u"8E8E93"_s;
        };
        made("absent", std::nullopt, u"unknown"_s, u"Unknown"_s);
        made("empty", u""_s, u"unknown"_s, u"Unknown"_s);
        made("unlisted", u"my-app"_s, u"my-app"_s, u"My App"_s);
        // The id is lowered but keeps its separators. For the name, the text is split at "-" and
        // "_", each word gets a capital and the rest is lowered, so "APP" becomes "App".
        made("unlisted with capitals", u"My_Cool-APP"_s, u"my_cool-app"_s, u"My Cool App"_s);
        // With no words between the separators the name is empty, while the id stays as it was.
        made("separators only", u"-_-"_s, u"-_-"_s, QString());
        made("dot is no separator", u"foo.bar"_s, u"foo.bar"_s, u"Foo.bar"_s);
        // Upper-casing ß gives the two letters SS, so a word can grow and the first letter cannot
        // be replaced in place.
        made("non-ASCII first letter", u"élan-ß"_s, u"élan-ß"_s, u"Élan SS"_s);
        QTest::newRow("capitalised") << std::optional(u"Stripe"_s) << u"stripe"_s << u"Stripe"_s << u"creditcard.fill"_s
                                     << u"635BFF"_s;
        QTest::newRow("upper case") << std::optional(u"STRIPE"_s) << u"stripe"_s << u"Stripe"_s << u"creditcard.fill"_s
                                    << u"635BFF"_s;
        // Ids starting with "local." resolve to the shared custom entry, and the part after the
        // prefix is lost from the result. The prefix is matched without regard to case, as the
        // next row shows.
        QTest::newRow("local custom app")
            << std::optional(u"local.weather"_s) << u"custom"_s << u"Custom"_s << u"curlybraces"_s << u"D819C2"_s;
        QTest::newRow("local in capitals")
            << std::optional(u"LOCAL.Weather"_s) << u"custom"_s << u"Custom"_s << u"curlybraces"_s << u"D819C2"_s;
    }
    void lookup()
    {
        QFETCH(std::optional<QString>, id);
        QFETCH(QString, expectedId);
        QFETCH(QString, name);
        QFETCH(QString, symbol);
        QFETCH(QString, accent);
        const MetricApp app = AppCatalog::app(id);
        QCOMPARE(app.id, expectedId);
        QCOMPARE(app.name, name);
        QCOMPARE(app.symbol, symbol);
        QCOMPARE(app.accentHex, accent);
        QCOMPARE(app.customIconFile, std::nullopt);
    }

    // The requested id is lowered before the extra apps are searched, so whoever fills that hash
    // must use lower-case keys. An extra app wins over a built-in one with the same id.
    void extraAppsAreFoundByLowerCaseKey()
    {
        const MetricApp mine = MetricApp::forCustomApp(u"stripe"_s, u"My Stripe"_s, std::nullopt, std::nullopt);
        const MetricApp capitalised = MetricApp::forCustomApp(u"Weather"_s, u"Weather"_s, std::nullopt, std::nullopt);
        const QHash<QString, MetricApp> extra { { u"stripe"_s, mine }, { u"Weather"_s, capitalised } };
        QCOMPARE(AppCatalog::app(u"STRIPE"_s, extra), mine);
        QCOMPARE(AppCatalog::app(u"Weather"_s, extra).name, u"Weather"_s); // the made-up app
        // This is the check that tells the cases apart: the name would be "Weather" either way,
        // but the stored app would have the curlybraces symbol.
        QCOMPARE(AppCatalog::app(u"Weather"_s, extra).symbol, u"app.dashed"_s);
        QCOMPARE(AppCatalog::app(u"paddle"_s, extra).name, u"Paddle"_s);
    }

    // Only an icon that refers to another app changes the symbol and colours. The other kinds
    // leave the custom defaults in place.
    void customAppLooks_data()
    {
        QTest::addColumn<std::optional<CustomAppIcon>>("icon");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QString>("accent");
        QTest::addColumn<std::optional<QString>>("chart");
        const auto borrowed
            = [](const QString& id) { return std::optional(CustomAppIcon { CustomAppIcon::App { id } }); };
        QTest::newRow("borrowed from posthog")
            << borrowed(u"posthog"_s) << u"chart.dots.scatter"_s << u"1D1D1D"_s << std::optional(u"F54E00"_s);
        // The borrowed id goes through the same case-insensitive lookup. This source has no
        // separate chart colour, so none is passed on.
        QTest::newRow("borrowed from stripe")
            << borrowed(u"Stripe"_s) << u"creditcard.fill"_s << u"635BFF"_s << std::optional<QString>();
        QTest::newRow("borrowed from an unknown app")
            << borrowed(u"nowhere"_s) << u"app.dashed"_s << u"8E8E93"_s << std::optional<QString>();
        // The tint stays with the icon and does not become the accent of the app.
        QTest::newRow("symbol") << std::optional(CustomAppIcon { CustomAppIcon::Symbol { u"bolt"_s, u"FF0000"_s } })
                                << u"curlybraces"_s << u"D819C2"_s << std::optional<QString>();
        QTest::newRow("emoji") << std::optional(CustomAppIcon { CustomAppIcon::Emoji { u"🚀"_s } }) << u"curlybraces"_s
                               << u"D819C2"_s << std::optional<QString>();
        QTest::newRow("none") << std::optional<CustomAppIcon>() << u"curlybraces"_s << u"D819C2"_s
                              << std::optional<QString>();
    }
    void customAppLooks()
    {
        QFETCH(std::optional<CustomAppIcon>, icon);
        QFETCH(QString, symbol);
        QFETCH(QString, accent);
        QFETCH(std::optional<QString>, chart);
        // The mixed-case id must be kept as given, unlike the ids that the lookup makes up. The
        // icon path is stored even when the icon is of another kind.
        const MetricApp app = MetricApp::forCustomApp(u"local.My-App"_s, u"My App"_s, icon, u"/apps/icon.png"_s);
        QCOMPARE(app.id, u"local.My-App"_s);
        QCOMPARE(app.name, u"My App"_s);
        QCOMPARE(app.symbol, symbol);
        QCOMPARE(app.accentHex, accent);
        QCOMPARE(app.chartHex, chart);
        QCOMPARE(app.customIcon, icon);
        QCOMPARE(app.customIconFile, std::optional(u"/apps/icon.png"_s));
    }

    // The icon descriptions are identical here, so the resolved path has to take part in equality.
    // Otherwise a set would merge two apps whose images lie in different folders.
    void appsDifferingOnlyInIconFileDiffer()
    {
        const MetricApp a = MetricApp::forCustomApp(u"x"_s, u"X"_s, fileIcon(u"i.png"_s), u"/a/i.png"_s);
        MetricApp b = a;
        QCOMPARE(a, b);
        QCOMPARE(qHash(a), qHash(b));
        b.customIconFile = u"/b/i.png"_s;
        QVERIFY(a != b);
        b.customIconFile = std::nullopt;
        QVERIFY(a != b);
        // At this point b has no icon file, so the set keeps a and b and drops the repeated a.
        QCOMPARE(QSet<MetricApp>({ a, b, a }).size(), 2);
    }
};

QTEST_GUILESS_MAIN(TestAppCatalog)
#include "tst_app_catalog.moc"
