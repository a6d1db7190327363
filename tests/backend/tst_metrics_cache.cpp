/*
 * Checks a cache that keeps metric series in memory and as one JSON file per key in a folder. The
 * key tests call static functions and compare with fixed strings, since the keys become file
 * names. The storage tests get a fresh temporary directory from init(), and the cache folder
 * inside it does not exist until something is written. A restart is played by building a second
 * MetricsCache on the same folder: its memory starts empty, so a hit there must come from disk.
 * File ages are set by hand relative to the shared manual clock.
 */
#include "backend/metrics_cache.h"
#include "base/clock.h"
#include "base/files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>

#include <cmath>

using namespace bl;
using namespace Qt::StringLiterals;

using Params = QMap<QString, QString>;

namespace {

// Only the metric name varies, which is enough to tell two stored series apart. The point with
// 12.5 makes the trip through the file cover a fraction as well as whole numbers.
MetricSeries sampleSeries(const QString& metric = u"revenue"_s)
{
    MetricSeries series;
    series.integrationId = u"int_1"_s;
    series.metric = metric;
    series.unit = MetricUnit::currency;
    series.currency = u"EUR"_s;
    series.value = 123456;
    series.previousValue = 100000;
    series.points
        = { MetricPoint { u"2025-01-01T00:00:00.000Z"_s, 10 }, MetricPoint { u"2025-01-02T00:00:00.000Z"_s, 12.5 } };
    series.range = TimeRange::month;
    series.from = u"2024-12-02T00:00:00.000Z"_s;
    series.to = u"2025-01-01T00:00:00.000Z"_s;
    series.generatedAt = u"2025-01-01T00:00:00.000Z"_s;
    return series;
}

// Sets an entry's modification time without following links.
bool setModified(const QString& path, const QDateTime& when)
{
    // Splits milliseconds into whole seconds and nanoseconds: 1500 ms becomes 1 s and 500,000,000
    // ns. Access and modification time get the same value.
    const qint64 ms = when.toMSecsSinceEpoch();
    timespec times[2];
    times[0].tv_sec = times[1].tv_sec = time_t(ms / 1000);
    times[0].tv_nsec = times[1].tv_nsec = long(ms % 1000) * 1'000'000;
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

// Hidden and system entries are included, so a leftover temporary file or a dot file would show up
// in the exact comparisons. A folder that does not exist gives an empty list.
QStringList entriesOf(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

class TestMetricsCache : public QObject {
    Q_OBJECT

private slots:
    void init();

    void keys_data();
    void keys();
    void keysDoNotCollide();
    void fnv1a_data();
    void fnv1a();

    void storedSeriesSurvivesARestart();
    void unreadableFileIsAMiss_data();
    void unreadableFileIsAMiss();
    void keysStayInsideTheFolder_data();
    void keysStayInsideTheFolder();
    void pruneByAge();
    void clearCacheRemovesTheFolder();
    void unwritableFolderStillServesFromMemory();
    void seriesThatCannotBeEncodedStaysInMemory();

private:
    // Only names the path and creates nothing; several tests rely on the folder being absent at
    // first.
    QString folder() const { return m_root->filePath(u"cache/metrics"_s); }

    // Replacing the pointer destroys the previous QTemporaryDir, which deletes that test's files.
    std::unique_ptr<QTemporaryDir> m_root;
    // Each cache is given this clock, and no test moves it, so the ages set in pruneByAge() stay
    // exact however long the run takes.
    ManualClock m_clock;
};

// Qt Test calls this before each test function and again before each data row, so rows never see
// one another's files.
void TestMetricsCache::init() { m_root = std::make_unique<QTemporaryDir>(); }

// A key is the base, a range code and, only when there are parameters, a hash of them. A changed
// literal here would mean that files already on disk are no longer found.
void TestMetricsCache::keys_data()
{
    QTest::addColumn<TimeRange>("range");
    QTest::addColumn<Params>("params");
    QTest::addColumn<QString>("key");
    QTest::newRow("day") << TimeRange::day << Params {} << u"w-24h"_s;
    QTest::newRow("week") << TimeRange::week << Params {} << u"w-7d"_s;
    QTest::newRow("month") << TimeRange::month << Params {} << u"w-30d"_s;
    QTest::newRow("quarter") << TimeRange::quarter << Params {} << u"w-90d"_s;
    QTest::newRow("year") << TimeRange::year << Params {} << u"w-12m"_s;
    // The pairs are sorted by key and hashed as "a=1,b=2".
    QTest::newRow("params") << TimeRange::month << Params { { u"b"_s, u"2"_s }, { u"a"_s, u"1"_s } }
                            << u"w-30d-ceumf8t6ymtn"_s;
    QTest::newRow("one value changed") << TimeRange::month << Params { { u"b"_s, u"3"_s }, { u"a"_s, u"1"_s } }
                                       << u"w-30d-ceum17pa4kt4"_s;
    // "%", "," and "=" in names and values are encoded before hashing.
    QTest::newRow("value with a comma and an equals sign")
        << TimeRange::month << Params { { u"a"_s, u"1,b=2"_s } } << u"w-30d-"_s + fnv1aBase36(u"a=1%2Cb%3D2");
    // The name turns into "a%3Db%25", so the one bare equals sign left is the separator between
    // name and value.
    QTest::newRow("name with an equals sign and a percent sign")
        << TimeRange::month << Params { { u"a=b%"_s, u"1"_s } } << u"w-30d-"_s + fnv1aBase36(u"a%3Db%25=1");
    // Parameter text reaches the key only through the base-36 hash, so a slash in a value cannot
    // end up in the file name.
    QTest::newRow("value with a slash") << TimeRange::week << Params { { u"repo"_s, u"bright/ledger"_s } }
                                        << u"w-7d-1qmlma5z2t7go"_s;
}

void TestMetricsCache::keys()
{
    QFETCH(TimeRange, range);
    QFETCH(Params, params);
    QTEST(MetricsCache::cacheKey(u"w"_s, range, params), "key");
}

void TestMetricsCache::keysDoNotCollide()
{
    // The first three pairs joined to the same text before names and values were encoded; in the
    // last, a value that looks encoded stays apart from the character it stands for.
    const QList<std::pair<Params, Params>> pairs {
        { Params { { u"a"_s, u"1,b=2"_s } }, Params { { u"a"_s, u"1"_s }, { u"b"_s, u"2"_s } } },
        { Params { { u"a=1,b"_s, u"2"_s } }, Params { { u"a"_s, u"1"_s }, { u"b"_s, u"2"_s } } },
        { Params { { u"a"_s, u"b=c"_s } }, Params { { u"a=b"_s, u"c"_s } } },
        { Params { { u"a"_s, u"%2C"_s } }, Params { { u"a"_s, u","_s } } },
    };
    // In the first pair one side is hashed as "a=1%2Cb%3D2" and the other as "a=1,b=2". In the
    // last, "%2C" becomes "%252C" while the bare comma becomes "%2C".
    for (const auto& [one, other] : pairs)
        QVERIFY(MetricsCache::cacheKey(u"w"_s, TimeRange::month, one)
            != MetricsCache::cacheKey(u"w"_s, TimeRange::month, other));
}

// Empty text gives the FNV starting value, as no byte is mixed in. In the last row the two
// accented letters take two bytes each, so five bytes are hashed rather than three units.
void TestMetricsCache::fnv1a_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("hash");
    // The published 64-bit FNV-1a values 0xcbf29ce484222325, 0xaf63dc4c8601ec8c, 0x85944171f73967e8.
    QTest::newRow("empty") << QString() << u"33niihzj4ux45"_s;
    QTest::newRow("a") << u"a"_s << u"2o0ongoiv4rrg"_s;
    QTest::newRow("foobar") << u"foobar"_s << u"214ng2xt5fmco"_s;
    // Over the UTF-8 bytes, not the UTF-16 units.
    QTest::newRow("non-ascii") << u"é=ü"_s << u"adf6j9xu8scr"_s;
}

void TestMetricsCache::fnv1a()
{
    QFETCH(QString, text);
    QTEST(fnv1aBase36(text), "hash");
}

void TestMetricsCache::storedSeriesSurvivesARestart()
{
    const MetricSeries series = sampleSeries();
    const Params params { { u"account"_s, u"acct_9"_s } };
    {
        // The inner scope ends this cache before the file is inspected, so what is found on disk
        // does not depend on a live object.
        MetricsCache cache(folder(), m_clock);
        QCOMPARE(cache.cachedSeries(u"widget-1"_s, TimeRange::month, params), std::nullopt);
        QVERIFY(!QFileInfo::exists(folder())); // a miss creates nothing
        cache.storeSeries(series, u"widget-1"_s, TimeRange::month, params);
        QCOMPARE(cache.cachedSeries(u"widget-1"_s, TimeRange::month, params), std::optional(series));
    }
    const QString key = MetricsCache::cacheKey(u"widget-1"_s, TimeRange::month, params);
    const QString file = folder() + u'/' + key + u".json"_s;
    // Exactly one entry also means that the atomic write left no temporary file behind.
    QCOMPARE(entriesOf(folder()), QStringList { key + u".json"_s });
    struct stat info { };
    QCOMPARE(::stat(QFile::encodeName(file).constData(), &info), 0);
    // The mask drops the file type bits; what remains must be read and write for the owner only.
    QCOMPARE(info.st_mode & 0777, 0600u);

    MetricsCache reopened(folder(), m_clock);
    QCOMPARE(reopened.cachedSeries(u"widget-1"_s, TimeRange::month, params), std::optional(series));
    // Other ranges and parameters are other keys.
    QCOMPARE(reopened.cachedSeries(u"widget-1"_s, TimeRange::week, params), std::nullopt);
    // No parameters means a key without the hash part, so this is a different file name and not a
    // wildcard.
    QCOMPARE(reopened.cachedSeries(u"widget-1"_s, TimeRange::month, {}), std::nullopt);
    // Once read, the series is kept in memory.
    QVERIFY(QFile::remove(file));
    // The file is gone, so this hit can only come from memory, filled by the read above.
    QCOMPARE(reopened.cachedSeries(u"widget-1"_s, TimeRange::month, params), std::optional(series));

    // A newer series replaces the older one, on disk too.
    const MetricSeries newer = sampleSeries(u"orders"_s);
    // This cache holds the older series in memory and its file was just removed. The store has to
    // replace the one and write the other anew, which the third cache then reads.
    reopened.storeSeries(newer, u"widget-1"_s, TimeRange::month, params);
    MetricsCache third(folder(), m_clock);
    QCOMPARE(third.cachedSeries(u"widget-1"_s, TimeRange::month, params), std::optional(newer));
}

// The last row's content is a marker, not file content: the test makes a folder where the file
// would be. The row before it is valid JSON that lacks the fields of a series.
void TestMetricsCache::unreadableFileIsAMiss_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("not json") << QByteArray("revenue: 12");
    QTest::newRow("empty object") << QByteArray("{}");
    QTest::newRow("list") << QByteArray("[1,2]");
    QTest::newRow("another record") << QByteArray(R"({"ok":true,"unread":3})");
    QTest::newRow("folder") << QByteArray("<folder>");
}

void TestMetricsCache::unreadableFileIsAMiss()
{
    QFETCH(QByteArray, content);
    // The name is the key for base "w", the month range and no parameters. writeFileAtomically()
    // is negated below because its result tests true on failure, and it has to create the missing
    // parent folders itself.
    const QString file = folder() + u"/w-30d.json"_s;
    if (content == "<folder>")
        QVERIFY(QDir().mkpath(file));
    else
        QVERIFY(!writeFileAtomically(file, content));

    MetricsCache cache(folder(), m_clock);
    QCOMPARE(cache.cachedSeries(u"w"_s, TimeRange::month, {}), std::nullopt);
    // A miss must not delete or rewrite what it could not read.
    QVERIFY(QFileInfo::exists(file));
    if (content != "<folder>")
        QCOMPARE(readFile(file), std::optional(content));
}

// Slashes and percent signs in the base are percent-encoded. Encoding the percent sign too keeps
// "..%2Fescaped", which becomes "..%252Fescaped", apart from "../escaped", which becomes
// "..%2Fescaped".
void TestMetricsCache::keysStayInsideTheFolder_data()
{
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("fileName");
    QTest::newRow("widget id") << u"3F2504E0-4F89-11D3-9A0C-0305E82C3301"_s
                               << u"3F2504E0-4F89-11D3-9A0C-0305E82C3301-7d.json"_s;
    QTest::newRow("parent folder") << u"../../escaped"_s << u"..%2F..%2Fescaped-7d.json"_s;
    QTest::newRow("absolute") << u"/tmp/escaped"_s << u"%2Ftmp%2Fescaped-7d.json"_s;
    QTest::newRow("percent") << u"..%2Fescaped"_s << u"..%252Fescaped-7d.json"_s;
    QTest::newRow("hidden") << u".."_s << u"..-7d.json"_s;
}

void TestMetricsCache::keysStayInsideTheFolder()
{
    QFETCH(QString, base);
    const MetricSeries series = sampleSeries();
    MetricsCache cache(folder(), m_clock);
    cache.storeSeries(series, base, TimeRange::week, {});
    // value(0) gives an empty string if nothing was stored, so the row fails with a readable
    // difference instead of an out-of-range access.
    QTEST(entriesOf(folder()).value(0), "fileName");
    QCOMPARE(entriesOf(folder()).size(), 1);
    // Looks for strays one and two levels up: unencoded, "../../escaped" would have landed
    // directly in the temporary directory.
    QCOMPARE(entriesOf(m_root->filePath(u"cache"_s)), QStringList { u"metrics"_s });
    QCOMPARE(entriesOf(m_root->path()), QStringList { u"cache"_s });

    MetricsCache reopened(folder(), m_clock);
    QCOMPARE(reopened.cachedSeries(base, TimeRange::week, {}), std::optional(series));
}

void TestMetricsCache::pruneByAge()
{
    MetricsCache cache(folder(), m_clock);
    const MetricSeries series = sampleSeries();
    cache.storeSeries(series, u"old"_s, TimeRange::day, {});
    cache.storeSeries(series, u"recent"_s, TimeRange::day, {});
    // The next three entries are not cache files. Pruning goes by age alone, so an old hidden file
    // and an old folder with content have to go too.
    QVERIFY(QDir().mkpath(folder() + u"/leftover"_s));
    QVERIFY(!writeFileAtomically(folder() + u"/.hidden"_s, "x"));
    QVERIFY(!writeFileAtomically(folder() + u"/leftover/inner"_s, "x"));

    const QDateTime now = m_clock.now();
    QVERIFY(setModified(folder() + u"/old-24h.json"_s, now.addDays(-8)));
    QVERIFY(setModified(folder() + u"/recent-24h.json"_s, now.addDays(-6)));
    QVERIFY(setModified(folder() + u"/.hidden"_s, now.addDays(-8)));
    // Must come after the inner file is written, since adding a file to a folder renews the
    // folder's modification time.
    QVERIFY(setModified(folder() + u"/leftover"_s, now.addDays(-9)));

    // With a limit of 7 days the entries aged 8 and 9 days go and the one aged 6 days stays.
    cache.prune(7);
    QCOMPARE(entriesOf(folder()), QStringList { u"recent-24h.json"_s });
    // Pruning leaves memory alone.
    QCOMPARE(cache.cachedSeries(u"old"_s, TimeRange::day, {}), std::optional(series));
    // A new cache has no memory of the pruned series, so the lookup misses.
    MetricsCache reopened(folder(), m_clock);
    QCOMPARE(reopened.cachedSeries(u"old"_s, TimeRange::day, {}), std::nullopt);

    // With 0 days everything older than now goes; exactly now is not older.
    cache.storeSeries(series, u"now"_s, TimeRange::day, {});
    // Sets the time by hand, as the file system stamps new files with the real time and not with
    // the manual clock's.
    QVERIFY(setModified(folder() + u"/now-24h.json"_s, now));
    QVERIFY(setModified(folder() + u"/recent-24h.json"_s, now.addSecs(-1)));
    cache.prune(0);
    QCOMPARE(entriesOf(folder()), QStringList { u"now-24h.json"_s });

    // A missing folder is nothing to prune.
    MetricsCache nowhere(m_root->filePath(u"missing"_s), m_clock);
    nowhere.prune(0);
    QVERIFY(!QFileInfo::exists(m_root->filePath(u"missing"_s)));
}

// Clearing drops memory and removes the whole folder, including files the cache did not write, but
// leaves the parent. The next store creates the folder again.
void TestMetricsCache::clearCacheRemovesTheFolder()
{
    MetricsCache cache(folder(), m_clock);
    const MetricSeries series = sampleSeries();
    cache.storeSeries(series, u"w"_s, TimeRange::month, {});
    QVERIFY(!writeFileAtomically(folder() + u"/unrelated.txt"_s, "x"));

    cache.clearCache();
    QVERIFY(!QFileInfo::exists(folder()));
    QVERIFY(QFileInfo::exists(m_root->filePath(u"cache"_s)));
    QCOMPARE(cache.cachedSeries(u"w"_s, TimeRange::month, {}), std::nullopt);

    cache.storeSeries(series, u"w"_s, TimeRange::month, {});
    QCOMPARE(entriesOf(folder()), QStringList { u"w-30d.json"_s });
}

void TestMetricsCache::unwritableFolderStillServesFromMemory()
{
    // The cache folder would have to be made under a plain file: refused even for root.
    const QString blocker = m_root->filePath(u"blocker"_s);
    QVERIFY(!writeFileAtomically(blocker, "x"));
    // This local hides the member function folder() for the rest of the test.
    const QString folder = m_root->filePath(u"blocker/metrics"_s);
    MetricsCache cache(folder, m_clock);
    const MetricSeries series = sampleSeries();
    // Has to be registered before the store that triggers the warning, and the test fails if the
    // warning never arrives. The path is escaped because its dots would match any character, and
    // the pattern's end asks for a reason after the dash.
    QTest::ignoreMessage(QtWarningMsg,
        QRegularExpression(
            u"^could not save "_s + QRegularExpression::escape(folder + u"/w-30d.json"_s) + u" - \\S"_s));
    cache.storeSeries(series, u"w"_s, TimeRange::month, {});
    QCOMPARE(cache.cachedSeries(u"w"_s, TimeRange::month, {}), std::optional(series));
    // Pruning below a plain file must leave that file untouched.
    cache.prune(0);
    QCOMPARE(readFile(blocker), std::optional(QByteArray("x")));

    // The next store writes the file that failed along with its own.
    QVERIFY(QFile::remove(blocker));
    const MetricSeries other = sampleSeries(u"orders"_s);
    cache.storeSeries(other, u"v"_s, TimeRange::week, {});
    QCOMPARE(entriesOf(folder), (QStringList { u"v-7d.json"_s, u"w-30d.json"_s }));
    MetricsCache reopened(folder, m_clock);
    // Reads through a new cache, which shows that the late write holds the right series and not
    // just the right name.
    QCOMPARE(reopened.cachedSeries(u"w"_s, TimeRange::month, {}), std::optional(series));

    // What was cleared is not written again.
    QVERIFY(!writeFileAtomically(m_root->filePath(u"blocker2"_s), "x"));
    MetricsCache blocked(m_root->filePath(u"blocker2/metrics"_s), m_clock);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^could not save .*blocker2/metrics/w-30d.json - "_s));
    blocked.storeSeries(series, u"w"_s, TimeRange::month, {});
    // Clearing must also forget the write still waiting for "w". Otherwise the store below would
    // bring that file back next to "v-7d.json".
    blocked.clearCache();
    QVERIFY(QFile::remove(m_root->filePath(u"blocker2"_s)));
    blocked.storeSeries(other, u"v"_s, TimeRange::week, {});
    QCOMPARE(entriesOf(m_root->filePath(u"blocker2/metrics"_s)), QStringList { u"v-7d.json"_s });
}

void TestMetricsCache::seriesThatCannotBeEncodedStaysInMemory()
{
    MetricsCache cache(folder(), m_clock);
    MetricSeries series = sampleSeries();
    // JSON has no way to write infinity, so the series cannot become a file, yet the running cache
    // must still return it.
    series.value = qInf();
    cache.storeSeries(series, u"w"_s, TimeRange::month, {});
    QVERIFY(!QFileInfo::exists(folder() + u"/w-30d.json"_s));
    const std::optional<MetricSeries> cached = cache.cachedSeries(u"w"_s, TimeRange::month, {});
    QVERIFY(cached && std::isinf(cached->value));
}

QTEST_GUILESS_MAIN(TestMetricsCache)
#include "tst_metrics_cache.moc"
