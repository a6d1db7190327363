/*
 * Checks the desktop sign-in from the proof key to the stored device token. beginSignIn makes a
 * verifier and a state and writes them to the pending file; completeSignIn reads that file back,
 * compares the callback's state with it and gives out the code with the verifier. The file is the
 * state they share, so much of the checking is about when it is kept, replaced or removed. The
 * earlier tests run on a hand-moved clock without a network. The last three talk to an in-process
 * server and follow the token into the secret store and the request headers.
 */
#include "backend/api_client.h"
#include "backend/auth_coordinator.h"
#include "backend/auth_store.h"
#include "base/clock.h"
#include "base/files.h"
#include "core/stores/app_paths.h"
#include "core/stores/log_file.h"
#include "core/stores/secret_store.h"
#include "devserver/dev_server.h"
#include "fake_tokens.h"
#include "support/recording_url_opener.h"
#include "support/temp_home.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>

#include <sys/stat.h>

using namespace bl;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

using bl::test::errorOf;
using bl::test::run;

// Test tables keep their cells as meta types, and these two optionals are used as column types.
// The macro has to stand outside any namespace, hence the full names.
Q_DECLARE_METATYPE(std::optional<bl::AuthError::Case>)
Q_DECLARE_METATYPE(std::optional<QByteArray>)

namespace {

// The error a completion threw; nothing when it succeeded.
std::optional<AuthError::Case> refusal(const AuthCoordinator& coordinator, const QUrl& callback)
{
    // Just AuthError is turned into a value. An exception of another type leaves this function, so
    // it can't pass for a refusal or for success.
    try {
        coordinator.completeSignIn(callback);
    } catch (const AuthError& e) {
        return e.value();
    }
    return std::nullopt;
}

// A null query gives a URL with no "?" at all, while an empty one that is not null would leave a
// bare "?". Strict mode takes the text as already encoded, so "%2B" in a test row arrives as
// written.
QUrl callbackWith(const QString& query)
{
    QUrl url(u"brightledger://auth"_s);
    if (!query.isNull())
        url.setQuery(query, QUrl::StrictMode);
    return url;
}

// What a browser gets for one GET, redirects not followed.
struct Page {
    // Stays 0 when no HTTP answer came, since the missing attribute converts to 0; a check for 200
    // or 302 then fails.
    int status = 0;
    QByteArray body;
    QByteArray location;
};

// Redirects are left alone because the approval answers with a 302 to the application's own
// scheme, which a network manager can't fetch. The test needs that Location itself.
Page browse(QNetworkAccessManager& session, const QUrl& url)
{
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply* reply = session.get(request);
    QSignalSpy finished(reply, &QNetworkReply::finished);
    // Waiting on a reply that has already finished would sit out the full ten seconds, as the
    // signal would not come again. The wait runs an event loop, which the reply needs to make
    // progress.
    if (!reply->isFinished())
        finished.wait(10000);
    Page page { reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll(),
        reply->rawHeader("Location") };
    // Status, body and header are copied into the page by now, so the reply may go once control is
    // back in the event loop.
    reply->deleteLater();
    return page;
}

} // namespace

namespace {

// An API client against an in-process development server, its device token kept in memory.
struct Backend {
    explicit Backend(const QString& logFolder)
        : log(logFolder, clock)
    {
    }

    // The order of these members matters. They are built from top to bottom: the server listens
    // before api asks for its base URL, clock comes before the log that is given it, and secrets
    // before auth. They are destroyed in reverse, so api goes before the store, session and log it
    // was given pointers to.
    dev::DevServer server;
    // Kept as a flag because a constructor can't fail a test; each test using a Backend verifies
    // it first.
    bool listening = server.listen();
    SystemClock clock;
    LogFile log;
    QNetworkAccessManager session;
    InMemorySecretStore secrets;
    AuthStore auth { secrets };
    APIClient api { server.baseUrl(), &auth, &session, &log };

    // The tuple holds references, so the names a test unpacks from it are the members themselves,
    // not copies, and are valid as long as the Backend. The log is left out and reached as
    // backend.log.
    auto parts() { return std::tie(server, clock, session, secrets, auth, api); }
};

} // namespace

// Each private slot is a test, apart from init and cleanup. A slot ending in _data fills a table,
// and the slot of the same name without the ending runs once for each row.
class TestSignIn : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls these two around each test and each table row, so no pending file or clock
    // setting carries over from one row to the next.
    void init();
    void cleanup();

    void proofKeyShapes();
    void challenge_data();
    void challenge();
    void pendingFileForm();
    void beginFailsWhenTheFileCannotBeWritten();
    void signInURL_data();
    void signInURL();

    void callbackChecks_data();
    void callbackChecks();
    void missingOrUndecodablePendingFile_data();
    void missingOrUndecodablePendingFile();
    void expiry_data();
    void expiry();
    void refusedCallbackLeavesTheSignInOpen();
    void secondBeginReplacesTheFirst();

    void browserSignInStoresTheTokenForEveryRequest();
    void secondRefusalClearsTheStoredToken();
    void secondRefusalDuringSignInKeepsTheFreshToken();

private:
    QString pendingFile() const { return AppPaths::pendingAuthFile(); }
    // The state of the pending file as written.
    QString pendingState() const;

    std::unique_ptr<test::TempHome> m_home;
    // The coordinator reads this same clock object, so moving it after init() changes the time
    // that later calls to the coordinator see.
    std::unique_ptr<ManualClock> m_clock;
    std::unique_ptr<AuthCoordinator> m_coordinator;
};

void TestSignIn::init()
{
    // The home comes first because pendingFile() is asked for two lines below, and the clock
    // before the coordinator that is given it.
    m_home = std::make_unique<test::TempHome>();
    m_clock = std::make_unique<ManualClock>();
    m_coordinator = std::make_unique<AuthCoordinator>(pendingFile(), *m_clock);
}

void TestSignIn::cleanup()
{
    // Reverse order of init(): the coordinator uses the clock, so it must go first.
    m_coordinator.reset();
    m_clock.reset();
    m_home.reset();
}

// Reads the JSON directly instead of going through PendingAuth, so a test can compare with what is
// really on disk. A missing file, broken JSON or a state that is not text gives an empty string.
QString TestSignIn::pendingState() const
{
    QFile file(pendingFile());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object().value(u"state"_s).toString();
}

void TestSignIn::proofKeyShapes()
{
    // The URL-safe base64 alphabet without padding. A "+", "/" or "=" would need escaping in a
    // query string.
    const QRegularExpression alphabet(u"^[A-Za-z0-9_-]+$"_s);
    QSet<QString> verifiers;
    for (int i = 0; i < 50; ++i) {
        const PendingAuth pending = makePendingAuth(*m_clock);
        // 32 bytes are 256 bits, and at 6 bits a character that takes 43 characters without
        // padding. In the same way the 22 characters of the state hold 16 bytes, and the SHA-256
        // challenge comes to 43 again.
        QCOMPARE(pending.verifier.size(), 43);
        QCOMPARE(pending.state.size(), 22);
        const QString challenge = codeChallenge(pending.verifier);
        QCOMPARE(challenge.size(), 43);
        for (const QString& text : { pending.verifier, pending.state, challenge })
            QVERIFY2(alphabet.match(text).hasMatch(), qPrintable(text));
        // Exact equality works because the manual clock stands still between the two readings.
        QCOMPARE(pending.startedAt, m_clock->now());
        verifiers.insert(pending.verifier);
    }
    // A repeated verifier would be dropped by the set and leave it short of 50.
    QCOMPARE(verifiers.size(), 50);
}

void TestSignIn::challenge_data()
{
    QTest::addColumn<QString>("verifier");
    QTest::addColumn<QString>("challenge");
    // RFC 7636, appendix B.
    QTest::newRow("rfc 7636") << u"dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"_s
                              << u"E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"_s;
    // SHA-256 of nothing, whose base64 has both "+" and "/" to replace.
    QTest::newRow("empty") << QString() << u"47DEQpj8HBSa-_TImW-5JCeuQeRkm5NMpJWZG3hSuFU"_s;
}

void TestSignIn::challenge()
{
    QFETCH(QString, verifier);
    // QTEST looks up the expected value in the named column, so that column needs no QFETCH.
    QTEST(codeChallenge(verifier), "challenge");
}

void TestSignIn::pendingFileForm()
{
    // Moves off the full second so that the checks below notice if the milliseconds get lost on
    // the way to the file.
    m_clock->advance(250ms);
    const AuthCoordinator::Begun begun = m_coordinator->beginSignIn();

    QFile file(pendingFile());
    QVERIFY(file.open(QIODevice::ReadOnly));
    struct stat info { };
    QCOMPARE(::stat(QFile::encodeName(pendingFile()).constData(), &info), 0);
    // The mask drops the file type bits that st_mode also carries. The verifier lies in this file
    // in plain text, so group and others get no access.
    QCOMPARE(info.st_mode & 0777, 0600u);
    const QByteArray bytes = file.readAll();
    QVERIFY(!bytes.contains('\n'));
    const QJsonObject object = QJsonDocument::fromJson(bytes).object();
    // QJsonObject returns its keys sorted, so this checks which keys there are, not their order in
    // the file. An additional key would fail it.
    QCOMPARE(object.keys(), (QStringList { u"startedAt"_s, u"state"_s, u"verifier"_s }));
    QCOMPARE(object.value(u"verifier"_s).toString(), begun.pending.verifier);
    QCOMPARE(object.value(u"state"_s).toString(), begun.pending.state);
    // 2025-01-01T00:00:00.250Z in seconds since 2001-01-01T00:00:00Z.
    QCOMPARE(object.value(u"startedAt"_s).toDouble(), 757382400.25);
    QCOMPARE(PendingAuth::fromJson(JsonReader(object)), begun.pending);

    // The items carry the challenge and not the verifier itself, which stays in the file until the
    // code is exchanged.
    QCOMPARE(begun.queryItems,
        (QList<QueryItem> {
            { u"challenge"_s, codeChallenge(begun.pending.verifier) }, { u"state"_s, begun.pending.state } }));
}

void TestSignIn::beginFailsWhenTheFileCannotBeWritten()
{
    // The support "directory" is a plain file, so no folder can be made under it.
    QFile blocker(m_home->file(u"blocker"_s));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const AuthCoordinator coordinator(m_home->file(u"blocker/pending-auth.json"_s), *m_clock);
    QVERIFY_THROWS_EXCEPTION(PendingAuthWriteError, coordinator.beginSignIn());
    // signInURL begins a sign-in of its own and so fails in the same way, rather than returning a
    // URL that no pending file could answer.
    QVERIFY_THROWS_EXCEPTION(PendingAuthWriteError, coordinator.signInURL(QUrl(u"https://brightledger.app"_s)));
}

void TestSignIn::signInURL_data()
{
    QTest::addColumn<QString>("site");
    QTest::addColumn<QString>("page");
    QTest::newRow("bare host") << u"https://brightledger.app"_s << u"https://brightledger.app/desktop/auth"_s;
    QTest::newRow("trailing slash") << u"https://brightledger.app/"_s << u"https://brightledger.app/desktop/auth"_s;
    // The path of the site is kept and extended: "/web" becomes "/web/desktop/auth".
    QTest::newRow("path and query") << u"http://127.0.0.1:8787/web?ref=menu#top"_s
                                    << u"http://127.0.0.1:8787/web/desktop/auth"_s;
}

void TestSignIn::signInURL()
{
    QFETCH(QString, site);
    QFETCH(QString, page);
    // This call writes the pending file that the checks below read, so no beginSignIn is needed
    // before it.
    const QUrl url = m_coordinator->signInURL(QUrl(site));
    QUrl withoutQuery = url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment);
    QCOMPARE(withoutQuery.toString(), page);

    const QList<QPair<QString, QString>> items = QUrlQuery(url).queryItems();
    // Two items and no more, which also shows that "ref=menu" from the site's own query is not
    // carried over.
    QCOMPARE(items.size(), 2);
    QCOMPARE(items.at(0).first, u"challenge"_s);
    QCOMPARE(items.at(1).first, u"state"_s);
    QCOMPARE(items.at(1).second, pendingState());
    // The URL does not hold the verifier, so it is taken from the file and the challenge worked
    // out again from it.
    const PendingAuth pending = PendingAuth::fromJson(JsonReader::parse(*readFile(pendingFile())));
    QCOMPARE(items.at(0).second, codeChallenge(pending.verifier));
}

void TestSignIn::callbackChecks_data()
{
    QTest::addColumn<QString>("query"); // "{s}" stands for the pending state
    QTest::addColumn<std::optional<AuthError::Case>>("error");
    QTest::addColumn<QString>("code");

    using C = AuthError::Case;
    using E = std::optional<AuthError::Case>;
    // An empty E() means that the callback is accepted and must yield the code in the last column.
    // In rows with an error that column stays null and is not compared.
    QTest::newRow("state and code") << u"code=abc&state={s}"_s << E() << u"abc"_s;
    QTest::newRow("other items play no part") << u"from=web&state={s}&code=abc&x"_s << E() << u"abc"_s;
    // Decoding happens once: "%2B" becomes a plus sign and "%20" a space, and the resulting plus
    // is not turned into a space in turn.
    QTest::newRow("code is decoded") << u"code=a%2Bb%20c&state={s}"_s << E() << u"a+b c"_s;
    QTest::newRow("first code counts") << u"code=one&code=two&state={s}"_s << E() << u"one"_s;
    QTest::newRow("first state counts") << u"code=abc&state={s}&state=other"_s << E() << u"abc"_s;
    // The right state further back does not help, because the first one decides.
    QTest::newRow("first state is wrong") << u"code=abc&state=other&state={s}"_s << E(C::stateMismatch) << QString();
    QTest::newRow("no query") << QString() << E(C::stateMismatch) << QString();
    QTest::newRow("no state") << u"code=abc"_s << E(C::stateMismatch) << QString();
    QTest::newRow("state without value") << u"code=abc&state"_s << E(C::stateMismatch) << QString();
    QTest::newRow("other state") << u"code=abc&state=other"_s << E(C::stateMismatch) << QString();
    QTest::newRow("state name in capitals") << u"code=abc&State={s}"_s << E(C::stateMismatch) << QString();
    // From here the state fits and just the code is missing, which gives a different error. The
    // state is judged first: the "no query" row lacks both and reports the mismatch.
    QTest::newRow("no code") << u"state={s}"_s << E(C::noPendingSignIn) << QString();
    QTest::newRow("code without value") << u"code&state={s}"_s << E(C::noPendingSignIn) << QString();
    QTest::newRow("code name in capitals") << u"Code=abc&state={s}"_s << E(C::noPendingSignIn) << QString();
}

void TestSignIn::callbackChecks()
{
    QFETCH(QString, query);
    QFETCH(std::optional<AuthError::Case>, error);
    QFETCH(QString, code);

    const PendingAuth pending = m_coordinator->beginSignIn().pending;
    // Kept byte for byte, to show that a refusal neither removes nor rewrites the file.
    const QByteArray before = *readFile(pendingFile());
    // A null query has to stay null, as callbackWith tells it apart from an empty one. The others
    // are copied first because replace() edits in place; "code=abc&state={s}" then carries the
    // state just made.
    const QUrl callback = callbackWith(query.isNull() ? query : QString { query }.replace(u"{s}"_s, pending.state));
    if (!error) {
        QCOMPARE(m_coordinator->completeSignIn(callback), (SignInCode { code, pending.verifier }));
        QVERIFY(!QFile::exists(pendingFile()));
        // The file is gone, so the same callback cannot be used twice.
        QCOMPARE(refusal(*m_coordinator, callback), std::optional(AuthError::Case::noPendingSignIn));
    } else {
        QCOMPARE(refusal(*m_coordinator, callback), error);
        QCOMPARE(readFile(pendingFile()), std::optional(before));
    }
}

void TestSignIn::missingOrUndecodablePendingFile_data()
{
    QTest::addColumn<std::optional<QByteArray>>("content");
    QTest::newRow("no file") << std::optional<QByteArray>();
    QTest::newRow("empty object") << std::optional<QByteArray>("{}");
    QTest::newRow("not json") << std::optional<QByteArray>("verifier=abc");
    // From here on the content is valid JSON, but a field is missing, has the wrong type or holds
    // a value that can't be turned into a date.
    QTest::newRow("no startedAt") << std::optional<QByteArray>(R"({"verifier":"v","state":"s"})");
    QTest::newRow("startedAt as text") << std::optional<QByteArray>(
        R"({"verifier":"v","state":"s","startedAt":"2025-01-01T00:00:00Z"})");
    QTest::newRow("state as number") << std::optional<QByteArray>(R"({"verifier":"v","state":5,"startedAt":1})");
    QTest::newRow("startedAt beyond any date")
        << std::optional<QByteArray>(R"({"verifier":"v","state":"s","startedAt":1e300})");
}

void TestSignIn::missingOrUndecodablePendingFile()
{
    QFETCH(std::optional<QByteArray>, content);
    // writeFileAtomically returns an error or nothing, so "!" means that it succeeded.
    if (content)
        QVERIFY(!writeFileAtomically(pendingFile(), *content));
    // An unusable file counts the same as none. The callback's "s" fits the state in the rows that
    // have one as text, so a mismatch can't be what refuses it.
    QCOMPARE(refusal(*m_coordinator, callbackWith(u"code=abc&state=s"_s)), AuthError::Case::noPendingSignIn);
    // A bad file is left as it was, and where there was none, none appears.
    QCOMPARE(readFile(pendingFile()), content);
}

void TestSignIn::expiry_data()
{
    QTest::addColumn<qint64>("ageMilliseconds");
    QTest::addColumn<bool>("expired");
    // The limit is 600 s and is itself already too late: 599.9 s passes and 600 s does not. A
    // negative age, as after the wall clock was set back, is not expired.
    QTest::newRow("fresh") << qint64(0) << false;
    QTest::newRow("599.9 s") << qint64(599'900) << false;
    QTest::newRow("600 s") << qint64(600'000) << true;
    QTest::newRow("an hour") << qint64(3'600'000) << true;
    QTest::newRow("started in the future") << qint64(-120'000) << false;
}

void TestSignIn::expiry()
{
    QFETCH(qint64, ageMilliseconds);
    QFETCH(bool, expired);
    const PendingAuth pending = m_coordinator->beginSignIn().pending;
    // Moves the clock, not the file: with -120000 the present lies two minutes before the stored
    // startedAt.
    m_clock->setNow(m_clock->now().addMSecs(ageMilliseconds));

    if (expired) {
        // An expired sign-in is not examined further: even a forged callback gets "expired".
        QCOMPARE(refusal(*m_coordinator, callbackWith(u"code=abc&state=forged"_s)), AuthError::Case::expired);
        // Unlike a refusal for a wrong state or a missing code, expiry removes the pending file.
        QVERIFY(!QFile::exists(pendingFile()));
    } else {
        const QUrl callback = callbackWith(u"code=abc&state="_s + pending.state);
        QCOMPARE(m_coordinator->completeSignIn(callback).verifier, pending.verifier);
    }
}

void TestSignIn::refusedCallbackLeavesTheSignInOpen()
{
    const PendingAuth pending = m_coordinator->beginSignIn().pending;
    // The braces give a null query, so the callback has no state at all.
    QCOMPARE(refusal(*m_coordinator, callbackWith({})), AuthError::Case::stateMismatch);
    QCOMPARE(refusal(*m_coordinator, callbackWith(u"state="_s + pending.state)), AuthError::Case::noPendingSignIn);
    // Another coordinator over the same file completes it: everything lives in the file.
    const AuthCoordinator other(pendingFile(), *m_clock);
    const QUrl right = callbackWith(u"code=c0de&state="_s + pending.state);
    QCOMPARE(other.completeSignIn(right), (SignInCode { u"c0de"_s, pending.verifier }));
    QVERIFY(!QFile::exists(pendingFile()));
}

void TestSignIn::secondBeginReplacesTheFirst()
{
    const PendingAuth first = m_coordinator->beginSignIn().pending;
    const PendingAuth second = m_coordinator->beginSignIn().pending;
    QVERIFY(first.state != second.state);
    // There is one pending file, so the second begin overwrote the first. The late callback of the
    // first is refused without harming the second, which completes on the next line.
    QCOMPARE(refusal(*m_coordinator, callbackWith(u"code=1&state="_s + first.state)), AuthError::Case::stateMismatch);
    QCOMPARE(m_coordinator->completeSignIn(callbackWith(u"code=2&state="_s + second.state)).verifier, second.verifier);
}

void TestSignIn::browserSignInStoresTheTokenForEveryRequest()
{
    Backend backend(m_home->file(u"logs"_s));
    QVERIFY(backend.listening);
    auto [server, clock, session, secrets, auth, api] = backend.parts();
    QVERIFY(!run(auth.isSignedIn()));

    // The application opens the sign-in page...
    const AuthCoordinator coordinator(pendingFile(), clock);
    test::RecordingUrlOpener opener;
    QVERIFY(openSignInPage(coordinator, server.baseUrl(), opener));
    QCOMPARE(opener.opened.size(), 1);
    QVERIFY(QFile::exists(pendingFile()));

    // ...the user approves it in the browser, which comes back to the application.
    const Page page = browse(session, opener.opened.first());
    QCOMPARE(page.status, 200);
    // Takes the link out of the HTML of the page. There "&" is written as "&amp;", which has to be
    // undone before the link is used as a URL, and resolved() completes it if it is relative.
    const QRegularExpressionMatch approve
        = QRegularExpression(uR"re(id="approve" href="([^"]+)")re"_s).match(QString::fromUtf8(page.body));
    QVERIFY(approve.hasMatch());
    const QUrl approveURL = server.baseUrl().resolved(QUrl(approve.captured(1).replace(u"&amp;"_s, u"&"_s)));
    const Page approved = browse(session, approveURL);
    QCOMPARE(approved.status, 302);
    // The header holds the URL in percent-encoded bytes, which fromEncoded takes as they are.
    const QUrl callback = QUrl::fromEncoded(approved.location);
    QCOMPARE(callback.scheme(), u"brightledger"_s);

    // The callback is checked, the code exchanged and the token stored.
    const SignInCode code = coordinator.completeSignIn(callback);
    QVERIFY(!QFile::exists(pendingFile()));
    const DesktopTokenResponse response = run(exchangeSignInCode(&api, code, u"test laptop"_s));
    run(auth.saveToken(response.token));
    QVERIFY(run(auth.isSignedIn()));
    QCOMPARE(run(secrets.read(SecretKey::deviceToken())), std::optional(response.token));

    const auto exchanges = server.requests(u"POST"_s, u"v1/desktop/token"_s);
    QCOMPARE(exchanges.size(), 1);
    // The exchange is what brings the first device token, so there is none to send with it.
    QVERIFY(!exchanges.first().hasHeader("Authorization"));
    QCOMPARE(exchanges.first().json(),
        (QJsonObject { { u"code"_s, code.code }, { u"verifier"_s, code.verifier }, { u"label"_s, u"test laptop"_s } }));

    // Every later request carries the stored token, also from a store that starts afresh.
    server.clearRequests();
    run(api.me());
    run(api.integrations());
    // A new store over the same secrets has been told no token, so it can get it just from there.
    AuthStore restarted(secrets);
    APIClient restartedAPI(server.baseUrl(), &restarted, &session, &backend.log);
    run(restartedAPI.me());
    const auto later = server.requests();
    QCOMPARE(later.size(), 3);
    for (const auto& request : later)
        QCOMPARE(request.header("Authorization"), "Bearer " + response.token.toUtf8());

    // A replayed callback finds no pending sign-in, and its code is spent at the backend.
    QCOMPARE(refusal(coordinator, callback), AuthError::Case::noPendingSignIn);
    const std::optional<APIError> replayed = errorOf(exchangeSignInCode(&api, code, u"test laptop"_s));
    // Stops the test here if the error is of another kind, before the next lines read the fields
    // of a Server error.
    QVERIFY(replayed && replayed->is<APIError::Server>());
    QCOMPARE(replayed->as<APIError::Server>()->status, 400);
    QCOMPARE(replayed->as<APIError::Server>()->code, std::optional(u"invalid_grant"_s));
}

void TestSignIn::secondRefusalClearsTheStoredToken()
{
    Backend backend(m_home->file(u"logs"_s));
    QVERIFY(backend.listening);
    auto [server, clock, session, secrets, auth, api] = backend.parts();

    run(auth.saveToken(u"revoked-token"_s));
    const std::optional<APIError> error = errorOf(api.me());
    QCOMPARE(error, APIError::unauthorized());
    // The refused request was sent twice: a first 401 leads to one retry, and the second ends it
    // with unauthorized.
    QCOMPARE(server.requests(u"GET"_s, u"v1/me"_s).size(), 2);
    QCOMPARE(run(auth.token()), std::nullopt);
    // Looks below the store as well: the token is gone from the secrets too, so a restart would
    // not bring it back.
    QCOMPARE(run(secrets.read(SecretKey::deviceToken())), std::nullopt);
}

void TestSignIn::secondRefusalDuringSignInKeepsTheFreshToken()
{
    Backend backend(m_home->file(u"logs"_s));
    QVERIFY(backend.listening);
    auto [server, clock, session, secrets, auth, api] = backend.parts();

    run(auth.saveToken(u"revoked-token"_s));
    // The retried request is answered late; a sign-in completes in the meantime.
    server.script(u"GET"_s, u"v1/me"_s, dev::ScriptedAnswer::reply(401));
    // Scripted answers are used up in order, so this one meets the retry. The delay leaves time to
    // save a new token while the retry is still on its way.
    server.script(u"GET"_s, u"v1/me"_s, dev::ScriptedAnswer::reply(401).withDelay(300ms));
    // Not run to its end yet: the task is already under way while the test goes on.
    auto refused = api.me();
    // Waits until the retry has reached the server, so it is certain to have left with the old
    // token.
    QTRY_COMPARE(server.requests(u"GET"_s, u"v1/me"_s).size(), 2);
    const QString fresh = server.issueToken();
    run(auth.saveToken(fresh));

    // The late 401 concerns the old token, so the call fails but must not clear the token saved
    // since. The task can't be copied and is moved into errorOf.
    QCOMPARE(errorOf(std::move(refused)), APIError::unauthorized());
    QCOMPARE(run(auth.token()), std::optional(fresh));
    QCOMPARE(run(secrets.read(SecretKey::deviceToken())), std::optional(fresh));
    const MeResponse me = run(api.me());
    Q_UNUSED(me);
    const auto sent = server.requests(u"GET"_s, u"v1/me"_s);
    // The two refused attempts and the one just made. The retry at index 1 carried the old token,
    // the new call the fresh one.
    QCOMPARE(sent.size(), 3);
    QCOMPARE(sent.at(1).header("Authorization"), QByteArray("Bearer revoked-token"));
    QCOMPARE(sent.at(2).header("Authorization"), "Bearer " + fresh.toUtf8());
}

// Starts a core application without a GUI, which supplies the event loop for timers and sockets.
// The moc file is included after it because a Q_OBJECT class defined in a .cpp needs that code in
// the same file.
QTEST_GUILESS_MAIN(TestSignIn)
#include "tst_sign_in.moc"
