/*
 * Checks how a JSON credential is sorted into a value, stale, expired, missing or unreadable
 * outcome, how long a cache keeps that outcome, and which status text comes of it. Parsing is
 * tested on bytes alone against a fixed moment, while the cache tests write a credential file
 * under a temporary home and pass in later moments instead of waiting. The order of steps in the
 * cache tests matters: what one lookup stores decides what the next one returns. The last test
 * joins the parts, from an app's manifest through the cache to the text.
 */
#include "runtime/runs/host_credentials.h"

#include "runtime/custom_app_fixture.h"
#include "support/temp_home.h"

#include <QFileInfo>
#include <QTest>

using namespace bl;
using namespace Qt::StringLiterals;
using Outcome = HostCredentials::Outcome;

namespace {

const QDateTime kNow(QDate(2026, 1, 31), QTime(9, 5, 7, 250), Qt::UTC);
// Expiry times in the JSON are milliseconds since the epoch, so rows can sit exactly on the
// boundary or one millisecond past it.
const qint64 kNowMs = kNow.toMSecsSinceEpoch();

// The unrelated member beside claudeAiOauth makes the parser pick the right one. Empty `members`
// still give valid JSON with an empty inner object.
QByteArray oauth(const QByteArray& members) { return R"({"other":1,"claudeAiOauth":{)" + members + "}}"; }
QByteArray ms(qint64 value) { return QByteArray::number(value); }

} // namespace

class TestHostCredentials : public QObject {
    Q_OBJECT

private slots:
    void classifies_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<Outcome>("expected");
        const QDateTime expiry = QDateTime::fromMSecsSinceEpoch(kNowMs, Qt::UTC);
        const Outcome unreadable
            = Outcome::unreadable(u"The Claude Code credential is not in a shape this build knows."_s);

        // An expiry that is absent or not a number does not spoil the token.
        QTest::newRow("no expiry") << oauth(R"("accessToken":"t")") << Outcome::value(u"t"_s);
        QTest::newRow("expiry as text") << oauth(R"("accessToken":"t","expiresAt":"soon")") << Outcome::value(u"t"_s);
        QTest::newRow("expires later") << oauth(R"("accessToken":"t","expiresAt":)" + ms(kNowMs + 1))
                                       << Outcome::value(u"t"_s);
        // An expiry equal to now already counts as past. The refresh expiry one millisecond later
        // makes this stale instead of expired, and the outcome carries the access token's expiry,
        // not the refresh token's.
        QTest::newRow("expires now, refresh later")
            << oauth(R"("accessToken":"t","expiresAt":)" + ms(kNowMs) + R"(,"refreshTokenExpiresAt":)" + ms(kNowMs + 1))
            << Outcome::stale(expiry);
        QTest::newRow("refresh expires now")
            << oauth(R"("accessToken":"t","expiresAt":)" + ms(kNowMs) + R"(,"refreshTokenExpiresAt":)" + ms(kNowMs))
            << Outcome::expired(expiry);
        QTest::newRow("no refresh expiry")
            << oauth(R"("accessToken":"t","expiresAt":)" + ms(kNowMs)) << Outcome::expired(expiry);
        // The right shape without a usable token is missing; from "array" on the shape itself is
        // wrong, which is unreadable.
        QTest::newRow("empty object") << oauth("") << Outcome::missing();
        QTest::newRow("empty token") << oauth(R"("accessToken":"")") << Outcome::missing();
        QTest::newRow("token not text") << oauth(R"("accessToken":5)") << Outcome::missing();
        QTest::newRow("array") << QByteArray(R"([{"claudeAiOauth":{}}])") << unreadable;
        QTest::newRow("no claudeAiOauth") << QByteArray(R"({"x":{}})") << unreadable;
        QTest::newRow("claudeAiOauth not an object") << QByteArray(R"({"claudeAiOauth":"t"})") << unreadable;
        QTest::newRow("not JSON") << QByteArray("{oops") << unreadable;
    }
    void classifies()
    {
        QFETCH(QByteArray, data);
        QFETCH(Outcome, expected);
        QCOMPARE(parseClaudeCredential(data, kNow), expected);
    }

    void statusTexts()
    {
        QCOMPARE(Outcome::value(u"t"_s).issue(), std::nullopt);
        QCOMPARE(Outcome::stale(kNow).issue(), std::optional(u"Open Claude Code to refresh"_s));
        QCOMPARE(Outcome::expired(kNow).issue(), std::optional(u"Claude Code sign-in expired"_s));
        QCOMPARE(Outcome::unreadable(u"why"_s).issue(), std::optional(u"Credential unreadable"_s));
        QCOMPARE(Outcome::missing().issue(), std::optional(u"Sign in to Claude Code"_s));
    }

    void cacheLifetimes()
    {
        test::TempHome home;
        const QString file = home.file(u".claude/.credentials.json"_s);
        // Shows that the lookup goes to the temporary home, so the writes below reach the file the
        // cache reads.
        QCOMPARE(HostCredentials::claudeCredentialFile(), file);
        CredentialCache cache;
        const HostCredential claude = HostCredential::claudeCodeOAuth;

        // No file: missing, kept for a minute even after signing in.
        QCOMPARE(cache.outcome(claude, kNow), Outcome::missing());
        QVERIFY(test::writeBytes(file, oauth(R"("accessToken":"a")")));
        QCOMPARE(cache.outcome(claude, kNow.addSecs(59)), Outcome::missing());
        // Read again after it; without expiry the token is kept five minutes.
        QCOMPARE(cache.outcome(claude, kNow.addSecs(60)), Outcome::value(u"a"_s));
        QVERIFY(test::writeBytes(file, oauth(R"("accessToken":"b","expiresAt":)" + ms(kNowMs + 3600'000))));
        // "a" was read at 60 s and is kept 300 s, so the new file shows at 360 s and not at 359 s.
        QCOMPARE(cache.outcome(claude, kNow.addSecs(359)), Outcome::value(u"a"_s));
        QCOMPARE(cache.outcome(claude, kNow.addSecs(360)), Outcome::value(u"b"_s));
        // A token with an expiry is kept up to that moment, then read again.
        QVERIFY(test::writeBytes(file, oauth(R"("accessToken":"c")")));
        // "b" was read at 360 s and expires 3600 s after kNow. Its own expiry replaces the five
        // minutes, which would have ended at 660 s.
        QCOMPARE(cache.outcome(claude, kNow.addSecs(3599)), Outcome::value(u"b"_s));
        QCOMPARE(cache.outcome(claude, kNow.addSecs(3600)), Outcome::value(u"c"_s));
        QCOMPARE(cache.cachedOutcome(claude, kNow.addSecs(3600 + 299)), Outcome::value(u"c"_s));
        // "c" was read at 3600 s and lapses at 3900 s. The file still holds it, yet nothing comes
        // back: cachedOutcome answers from memory and leaves the reading to outcome.
        QCOMPARE(cache.cachedOutcome(claude, kNow.addSecs(3600 + 300)), std::nullopt);

        // Reading never changes the file.
        const QDateTime modified = QFileInfo(file).lastModified();
        QCOMPARE(test::readBack(file), std::optional(oauth(R"("accessToken":"c")")));
        QCOMPARE(QFileInfo(file).lastModified(), modified);
    }

    void credentialFileUpToItsSizeLimit_data()
    {
        QTest::addColumn<qsizetype>("size");
        QTest::addColumn<Outcome>("expected");
        // Blanks after the JSON keep it valid at any size.
        QTest::newRow("at the limit") << qsizetype(1 << 20) << Outcome::value(u"t"_s);
        // Too large a file counts as missing, not as unreadable. The limit itself, 1 << 20 or
        // 1048576 bytes, is still accepted.
        QTest::newRow("a byte past it is not read") << qsizetype((1 << 20) + 1) << Outcome::missing();
    }
    void credentialFileUpToItsSizeLimit()
    {
        QFETCH(qsizetype, size);
        QFETCH(Outcome, expected);
        test::TempHome home;
        QByteArray data = oauth(R"("accessToken":"t")");
        data.append(QByteArray(size - data.size(), ' '));
        QVERIFY(test::writeBytes(home.file(u".claude/.credentials.json"_s), data));
        CredentialCache cache;
        QCOMPARE(cache.outcome(HostCredential::claudeCodeOAuth, kNow), expected);
    }

    void issueOfAnApp()
    {
        test::TempHome home;
        CredentialCache cache;
        LoadedConnector app;
        QCOMPARE(hostCredentialIssue(app, kNow, cache), std::nullopt); // no manifest
        app.manifest = ConnectorManifest::decode(QJsonDocument(test::appManifest(u"a"_s)).toJson());
        QCOMPARE(hostCredentialIssue(app, kNow, cache), std::nullopt); // asks for none
        app.manifest->hostCredentials = QList<HostCredential> { HostCredential::unknown };
        // A credential kind this build does not know raises no issue by itself, and below it does
        // not hide the issue of a known one next to it.
        QCOMPARE(hostCredentialIssue(app, kNow, cache), std::nullopt);
        app.manifest->hostCredentials->append(HostCredential::claudeCodeOAuth);
        QCOMPARE(hostCredentialIssue(app, kNow, cache), std::optional(u"Sign in to Claude Code"_s));
        QVERIFY(test::writeBytes(home.file(u".claude/.credentials.json"_s), oauth(R"("accessToken":"t")")));
        // The missing outcome was cached at kNow, so the new file counts only once that minute is
        // over.
        QCOMPARE(hostCredentialIssue(app, kNow.addSecs(60), cache), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(TestHostCredentials)
#include "tst_host_credentials.moc"
