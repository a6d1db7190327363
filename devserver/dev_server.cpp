/*
 * Serves the backend over HTTP and lets tests replace or delay its answers. handle() receives each
 * request: control paths go straight to control(), while others are recorded, then answered by a
 * matching script or by dispatch(), which searches the routes built by buildRoutes(). Handlers
 * translate between HTTP and DevBackend calls and throw a Problem to refuse, which dispatch()
 * turns into a JSON answer. The routes hold a reference to the backend, so it has to exist before
 * they are built and must not be replaced afterwards.
 */
#include "devserver/dev_server.h"

#include "base/json.h"
#include "devserver/catalogue.h"

#include <QJsonArray>
#include <QTimer>

#include <functional>

using namespace Qt::StringLiterals;

namespace bl::dev {

// --- Scripted answers.

ScriptedAnswer ScriptedAnswer::reply(int status, QByteArray body)
{
    ScriptedAnswer a;
    a.status = status;
    a.body = std::move(body);
    return a;
}

// The JSON form of reply(); it leaves contentType as a new ScriptedAnswer has it.
ScriptedAnswer ScriptedAnswer::reply(int status, const QJsonObject& body)
{
    return reply(status, QJsonDocument(body).toJson(QJsonDocument::Compact));
}

// Uses the keys code and message for its body, so a test can imitate a refusal without making the
// backend produce one.
ScriptedAnswer ScriptedAnswer::problem(int status, const QString& code, const QString& message)
{
    return reply(status, QJsonObject { { u"code"_s, code }, { u"message"_s, message } });
}

ScriptedAnswer ScriptedAnswer::dropConnection()
{
    ScriptedAnswer a;
    a.drop = true;
    return a;
}

// Leaves the status unset, which tells play() to wait and then let the real route answer.
ScriptedAnswer ScriptedAnswer::delayed(std::chrono::milliseconds delay)
{
    ScriptedAnswer a;
    a.delay = delay;
    return a;
}

// The with functions and repeated() return a changed copy, so they can be chained and a stored
// answer can be reused. This header is sent only along with a scripted status; a delayed real
// answer does not carry it.
ScriptedAnswer ScriptedAnswer::withRetryAfter(QByteArray value) const
{
    ScriptedAnswer a = *this;
    a.retryAfter = std::move(value);
    return a;
}

ScriptedAnswer ScriptedAnswer::withDelay(std::chrono::milliseconds value) const
{
    ScriptedAnswer a = *this;
    a.delay = value;
    return a;
}

ScriptedAnswer ScriptedAnswer::withHeader(QByteArray name, QByteArray value) const
{
    ScriptedAnswer a = *this;
    a.headers.emplaceBack(std::move(name), std::move(value));
    return a;
}

ScriptedAnswer ScriptedAnswer::withContentType(QByteArray value) const
{
    ScriptedAnswer a = *this;
    a.contentType = std::move(value);
    return a;
}

// How many matching requests the script answers. With zero or less takeScript() never removes it,
// so it stays until clearScripts().
ScriptedAnswer ScriptedAnswer::repeated(int count) const
{
    ScriptedAnswer a = *this;
    a.times = count;
    return a;
}

// --- Answers.

namespace {

    using Captures = QStringList;

    HttpResponse jsonResponse(int status, const QJsonDocument& document)
    {
        return { status, { { "Content-Type", "application/json" } }, document.toJson(QJsonDocument::Compact) };
    }
    HttpResponse jsonResponse(const QJsonObject& object) { return jsonResponse(200, QJsonDocument(object)); }
    HttpResponse jsonResponse(const QJsonArray& array) { return jsonResponse(200, QJsonDocument(array)); }

    // Turns a refusal into its HTTP answer. A 401 also names the Bearer scheme, which HTTP
    // requires of such an answer.
    HttpResponse problemResponse(const Problem& problem)
    {
        HttpResponse r = jsonResponse(problem.status(), QJsonDocument(problem.body()));
        if (problem.status() == 401)
            r.headers.emplaceBack("WWW-Authenticate", "Bearer");
        return r;
    }

    // The title is escaped here but the content is inserted as it stands, so callers must escape
    // whatever they put into it.
    HttpResponse htmlPage(int status, const QString& title, const QString& content)
    {
        // Both values go into one arg() call, which fills the markers in a single pass. With two
        // calls in a row, a percent-encoded link such as "%2B" in the text could be mistaken for a
        // marker.
        const QString html = uR"(<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>%1</title>
<style>body{font-family:Inter,system-ui,sans-serif;background:#111;color:#eee;display:flex;justify-content:center;padding-top:12vh}
main{max-width:28rem;text-align:center}a.button{display:inline-block;margin-top:1.5rem;padding:.7rem 2rem;border-radius:.6rem;background:#635BFF;color:#fff;text-decoration:none;font-weight:600}</style>
</head><body><main><h1>%1</h1>%2</main></body></html>
)"_s.arg(title.toHtmlEscaped(), content);
        return { status, { { "Content-Type", "text/html; charset=utf-8" } }, html.toUtf8() };
    }

    // The page body is for a browser that does not follow the Location header, as may happen with
    // a custom scheme.
    HttpResponse redirect(const QUrl& location)
    {
        HttpResponse r = htmlPage(302, u"Returning to Bright Ledger"_s,
            u"<p><a href=\"%1\">Open Bright Ledger</a></p>"_s.arg(
                location.toString(QUrl::FullyEncoded).toHtmlEscaped()));
        r.headers.emplaceBack("Location", location.toEncoded());
        return r;
    }

    // Encodes a single query value, including '&', '=' and '+', so it cannot run into the next
    // item. Do not pass it a whole URL.
    QString encoded(const QString& value) { return QString::fromLatin1(QUrl::toPercentEncoding(value)); }

    // The body of a POST, PUT or PATCH: a JSON object sent as JSON.
    QJsonObject jsonBody(const HttpRequest& request)
    {
        const QByteArray type = request.header("Content-Type");
        // Only the start is compared, in lower case, so a charset parameter after the type is
        // accepted.
        if (!type.trimmed().toLower().startsWith("application/json"))
            throw Problem(415, u"unsupported_media_type"_s, u"The body must be sent as application/json."_s);
        QJsonParseError error {};
        const QJsonDocument document = QJsonDocument::fromJson(request.body, &error);
        // An empty body fails here as well, and so does an array: a request without data has to
        // send {}.
        if (error.error != QJsonParseError::NoError || !document.isObject())
            throw Problem(400, u"bad_request"_s, u"The body is not a JSON object."_s);
        return document.object();
    }

    // Tells an absent item, which gives nothing, from one that is not a number, which is refused.
    // An empty value is not a number either.
    std::optional<qint64> integerItem(const HttpRequest& request, QStringView name)
    {
        const std::optional<QString> raw = request.queryValue(name);
        if (!raw)
            return std::nullopt;
        bool ok = false;
        const qint64 value = raw->toLongLong(&ok);
        if (!ok)
            throw Problem(400, u"bad_request"_s, u"\"%1\" must be an integer."_s.arg(name));
        return value;
    }

    // Only presence is checked; an item with an empty value passes and is left to the handler.
    QString requiredItem(const HttpRequest& request, QStringView name)
    {
        const std::optional<QString> raw = request.queryValue(name);
        if (!raw)
            throw Problem(400, u"bad_request"_s, u"The query item \"%1\" is missing."_s.arg(name));
        return *raw;
    }

    QString bearerToken(const HttpRequest& request)
    {
        const QByteArray header = request.header("Authorization");
        // The seven characters are the scheme and its space, compared without regard to case. The
        // length test comes first because first(7) needs that many bytes. "Bearer abc" gives
        // "abc"; a missing header or another scheme gives an empty string, which authorized()
        // refuses.
        if (header.size() <= 7 || header.first(7).toLower() != "bearer ")
            return {};
        return QString::fromUtf8(header.mid(7));
    }

    QJsonObject ok() { return QJsonObject { { u"ok"_s, true } }; }

    QJsonObject recordJson(const RecordedRequest& r)
    {
        // Query items and headers are written as pairs rather than as object keys, so repeated
        // names and their order survive.
        QJsonArray query;
        for (const auto& [name, value] : r.query)
            query.append(QJsonArray { name, value });
        QJsonArray headers;
        for (const auto& [name, value] : r.headers)
            headers.append(QJsonArray { QString::fromLatin1(name), QString::fromUtf8(value) });
        return QJsonObject { { u"method"_s, QString::fromLatin1(r.method) }, { u"path"_s, r.path },
            { u"target"_s, QString::fromLatin1(r.rawTarget) }, { u"query"_s, query }, { u"headers"_s, headers },
            { u"body"_s, QString::fromUtf8(r.body) } };
    }

} // namespace

// One method and path with its handler. The type is completed only in this source, which is why
// the server's destructor is defined below it.
struct DevServer::Route {
    // Compared exactly with the request's method, so it is written in capitals.
    QByteArray method;
    QStringList pattern; // "{}" captures one segment
    bool needsAuth;
    // Gets the captured segments in pattern order: for "v1/connect/{}/status", c.at(0) is the
    // connector id.
    std::function<HttpResponse(const HttpRequest&, const Captures&)> handle;

    // A match without captures returns an empty list, which is different from the nullopt of a
    // mismatch. The segment counts must be equal, so a "{}" cannot swallow further path parts.
    std::optional<Captures> match(const QStringList& segments) const
    {
        if (segments.size() != pattern.size())
            return std::nullopt;
        Captures captures;
        for (qsizetype k = 0; k < pattern.size(); ++k) {
            if (pattern.at(k) == u"{}"_s)
                captures.append(segments.at(k));
            else if (pattern.at(k) != segments.at(k))
                return std::nullopt;
        }
        return captures;
    }
};

DevServer::DevServer(DevServerOptions options, QObject* parent)
    : QObject(parent)
    , m_options(std::move(options))
{
    // Without a given anchor the current time is used, cut to the full minute: second 125 becomes
    // 120. Pass an anchor to get the same dates and figures from run to run.
    if (!m_options.anchor.isValid()) {
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        m_options.anchor = QDateTime::fromSecsSinceEpoch(now - now % 60, Qt::UTC);
    }
    // The backend comes before buildRoutes(), which captures a reference to it in the handlers.
    m_backend = std::make_unique<DevBackend>(m_options.seed, m_options.anchor);
    m_listener = std::make_unique<HttpListener>(
        [this](const HttpRequest& request, const HttpExchange& exchange) { handle(request, exchange); });
    buildRoutes();
}

DevServer::~DevServer() = default;

// The backend learns its base URL only after listening has succeeded, since the port is read from
// the listener. Connect links and download addresses are built from that URL.
bool DevServer::listen(quint16 port)
{
    if (!m_listener->listen(port))
        return false;
    m_backend->setBaseUrl(baseUrl());
    return true;
}

quint16 DevServer::port() const { return m_listener->port(); }

// The trailing slash matters: the backend resolves relative paths such as "connect/<id>" against
// it and appends "downloads/" to its path.
QUrl DevServer::baseUrl() const { return QUrl(u"http://127.0.0.1:%1/"_s.arg(port())); }

QUrl DevServer::url(const QString& path) const { return baseUrl().resolved(QUrl(path)); }

// An empty method matches any request, and a path ending in '*' matches by prefix. Paths have no
// leading slash, as in the routes. Scripts are tried in the order they were added, so several for
// one path play one after another.
void DevServer::script(const QString& method, const QString& path, const ScriptedAnswer& answer)
{
    m_scripts.append(Script { method.toUpper(), path, answer, answer.times });
}

void DevServer::clearScripts() { m_scripts.clear(); }

// An empty method matches any, but the path has to match in full; '*' has no special meaning here.
// Requests come oldest first and may lack early ones once recordedLimit is reached.
QList<RecordedRequest> DevServer::requests(const QString& method, const QString& path) const
{
    QList<RecordedRequest> out;
    for (const RecordedRequest& r : m_requests) {
        if ((method.isEmpty() || QString::fromLatin1(r.method) == method) && r.path == path)
            out.append(r);
    }
    return out;
}

QString DevServer::issueToken(const QString& label) { return m_backend->issueToken(label); }

void DevServer::acceptToken(const QString& token) { m_backend->acceptToken(token, u"test device"_s); }

// Plays the user's approval: issues a code for the challenge and returns the callback URL the
// browser would be sent to, with the state handed back unchanged. The approval route uses it too,
// so tests that skip the page get the same URL.
QUrl DevServer::approveSignIn(const QString& challenge, const QString& state)
{
    QUrl callback(u"brightledger://auth"_s);
    // The values are encoded already, so StrictMode is used to take the query as written.
    callback.setQuery(
        u"code="_s + encoded(m_backend->issueCode(challenge)) + u"&state="_s + encoded(state), QUrl::StrictMode);
    return callback;
}

bool DevServer::authorized(const HttpRequest& request) const
{
    const QString token = bearerToken(request);
    return !token.isEmpty() && m_backend->isValidToken(token);
}

void DevServer::handle(const HttpRequest& request, const HttpExchange& exchange)
{
    // Control requests are neither recorded nor matched against scripts. A script for '*'
    // therefore cannot lock a test out of clearing it, and reading the record does not add to it.
    if (request.segments.value(0) == u"__dev"_s) {
        exchange.respond(control(request));
        return;
    }
    RecordedRequest recorded;
    // Copies the request into the base part; members that RecordedRequest adds keep their initial
    // values.
    static_cast<HttpRequest&>(recorded) = request;
    // Drops the oldest entry first, so the record stays within recordedLimit in a long run.
    if (m_requests.size() >= recordedLimit)
        m_requests.removeFirst();
    m_requests.append(recorded);
    // Emitted before scripts are looked up, so a directly connected slot can still add a script
    // for this very request.
    emit requestReceived(recorded);

    if (const std::optional<ScriptedAnswer> scripted = takeScript(request)) {
        qCInfo(lcDevServer).noquote() << request.method << request.rawTarget << "→ scripted";
        play(*scripted, request, exchange);
        return;
    }
    const HttpResponse response = dispatch(request);
    qCInfo(lcDevServer).noquote() << request.method << request.rawTarget << "→" << response.status;
    exchange.respond(response);
}

std::optional<ScriptedAnswer> DevServer::takeScript(const HttpRequest& request)
{
    const QString method = QString::fromLatin1(request.method);
    for (qsizetype k = 0; k < m_scripts.size(); ++k) {
        Script& s = m_scripts[k];
        if (!s.method.isEmpty() && s.method != method)
            continue;
        const bool prefix = s.path.endsWith(u'*');
        if (prefix ? !request.path.startsWith(s.path.chopped(1)) : request.path != s.path)
            continue;
        // Copied before the removal, because s refers into m_scripts and is gone after removeAt().
        const ScriptedAnswer answer = s.answer;
        // With two uses, the first request leaves one and the second removes the script. A count
        // that starts at zero or below is never decremented.
        if (s.remaining > 0 && --s.remaining == 0)
            m_scripts.removeAt(k);
        return answer;
    }
    return std::nullopt;
}

void DevServer::play(const ScriptedAnswer& answer, const HttpRequest& request, const HttpExchange& exchange)
{
    // Even an undelayed answer leaves the request handler first, so a drop never pulls the
    // socket from under the HTTP parser.
    QTimer::singleShot(answer.delay, this, [this, answer, request, exchange] {
        // A drop wins over a status set on the same answer.
        if (answer.drop) {
            exchange.drop();
            return;
        }
        // No status means the real route answers, after the delay. The token and the backend's
        // state are checked at that point, not when the request arrived.
        if (!answer.status) {
            exchange.respond(dispatch(request));
            return;
        }
        HttpResponse response { *answer.status, {}, answer.body };
        // An empty body gets no Content-Type.
        if (!answer.body.isEmpty() && !answer.contentType.isEmpty())
            response.headers.emplaceBack("Content-Type", answer.contentType);
        if (answer.retryAfter)
            response.headers.emplaceBack("Retry-After", *answer.retryAfter);
        response.headers.append(answer.headers);
        exchange.respond(response);
    });
}

HttpResponse DevServer::dispatch(const HttpRequest& request)
{
    try {
        // Methods of routes whose path matched, kept so that a wrong method can be told from an
        // unknown path.
        QByteArrayList allowed;
        for (const Route& route : m_routes) {
            const std::optional<Captures> captures = route.match(request.segments);
            if (!captures)
                continue;
            if (route.method != request.method) {
                allowed.append(route.method);
                continue;
            }
            // Checked only once path and method match, so an unknown path gives 404 and a wrong
            // method 405 even without a token.
            if (route.needsAuth && !authorized(request))
                throw Problem(401, u"unauthorized"_s, u"The device token is missing or no longer valid."_s);
            return route.handle(request, *captures);
        }
        // A PUT to "desktop/auth/approve" matches two routes by path and is answered 405 with
        // "Allow: GET, POST".
        if (!allowed.isEmpty()) {
            HttpResponse r = problemResponse(Problem(
                405, u"method_not_allowed"_s, u"%1 is not allowed here."_s.arg(QString::fromLatin1(request.method))));
            r.headers.emplaceBack("Allow", allowed.join(", "));
            return r;
        }
        throw Problem(404, u"not_found"_s, u"Nothing is served at /%1."_s.arg(request.path));
    } catch (const Problem& problem) {
        return problemResponse(problem);
    } catch (const std::exception& error) {
        // The reason goes to the log, while the client gets a fixed message.
        qCWarning(lcDevServer) << "request failed:" << error.what();
        return problemResponse(Problem(500, u"internal"_s, u"The development server failed."_s));
    }
}

void DevServer::buildRoutes()
{
    DevBackend& b = *m_backend;
    // Splits the path with the same separator as the request's segments. The first route that fits
    // wins, so if a fixed path and a "{}" pattern ever overlap, the fixed one has to be added
    // first.
    const auto add = [this](QByteArray method, QString path, bool needsAuth,
                         std::function<HttpResponse(const HttpRequest&, const Captures&)> handle) {
        m_routes.push_back(Route { std::move(method), path.split(u'/'), needsAuth, std::move(handle) });
    };

    add("GET", u"v1/connectors"_s, true, [&b](auto&, auto&) { return jsonResponse(b.catalogue()); });
    add("POST", u"v1/connect/{}"_s, true, [&b](const HttpRequest& r, const Captures& c) {
        // Called for its checks alone: the content is ignored, but a body that is not a JSON
        // object is refused.
        jsonBody(r);
        return jsonResponse(b.startConnect(c.at(0)));
    });
    add("GET", u"v1/connect/{}/status"_s, true,
        [&b](auto&, const Captures& c) { return jsonResponse(b.connectStatus(c.at(0))); });
    add("POST", u"v1/metrics/batch"_s, true,
        [&b](const HttpRequest& r, auto&) { return jsonResponse(b.batch(jsonBody(r))); });
    // The GET counterpart of a batch with one query. A missing item is a 400, but a query that
    // result() cannot answer still comes back with status 200 and ok false.
    add("GET", u"v1/metrics/query"_s, true, [&b](const HttpRequest& r, auto&) {
        MetricQuery q;
        q.integrationId = requiredItem(r, u"integrationId");
        q.metric = requiredItem(r, u"metric");
        q.granularity = r.queryValue(u"granularity");
        q.range = requiredItem(r, u"range");
        const QString series = requiredItem(r, u"series");
        if (series != u"1"_s && series != u"0"_s)
            throw Problem(400, u"bad_request"_s, u"\"series\" must be 1 or 0."_s);
        q.series = series == u"1"_s;
        // Metric parameters carry the prefix "p.": the item p.repo=x becomes repo with the value
        // x. The prefix keeps them apart from the fixed items above, and a repeated name keeps its
        // last value.
        for (const auto& [name, value] : r.query) {
            if (name.startsWith(u"p."_s))
                q.params.insert(name.mid(2), value);
        }
        return jsonResponse(b.result(q));
    });
    add("GET", u"v1/integrations"_s, true, [&b](auto&, auto&) { return jsonResponse(b.integrations()); });
    add("PATCH", u"v1/integrations/{}"_s, true, [&b](const HttpRequest& r, const Captures& c) {
        return jsonResponse(b.renameIntegration(c.at(0), jsonBody(r)));
    });
    add("DELETE", u"v1/integrations/{}"_s, true, [&b](auto&, const Captures& c) {
        b.deleteIntegration(c.at(0));
        return jsonResponse(ok());
    });
    add("GET", u"v1/me"_s, true, [&b](auto&, auto&) { return jsonResponse(b.me()); });
    // Open without a token, since this is the call by which a client gets one.
    add("POST", u"v1/desktop/token"_s, false,
        [&b](const HttpRequest& r, auto&) { return jsonResponse(b.exchangeCode(jsonBody(r))); });
    add("POST", u"v1/desktop/revoke"_s, true, [&b](const HttpRequest& r, auto&) {
        jsonBody(r);
        // Revokes the token that the request itself was sent with. The route needs authorization,
        // so it cannot be empty here.
        b.revokeToken(bearerToken(r));
        return jsonResponse(ok());
    });
    add("GET", u"v1/notifications"_s, true, [&b](const HttpRequest& r, auto&) {
        const qint64 limit = integerItem(r, u"limit").value_or(50);
        // Without a limit the page holds 50. Zero and negative values are refused, whereas a large
        // one is quietly lowered, so 500 becomes 200.
        if (limit < 1)
            throw Problem(400, u"bad_request"_s, u"\"limit\" must be at least 1."_s);
        return jsonResponse(b.alertPage(integerItem(r, u"since"), integerItem(r, u"before"),
            r.queryValue(u"integrationId"), std::min<qint64>(limit, 200)));
    });
    add("GET", u"v1/notifications/cursor"_s, true, [&b](auto&, auto&) { return jsonResponse(b.alertCursor()); });
    add("POST", u"v1/notifications/read"_s, true,
        [&b](const HttpRequest& r, auto&) { return jsonResponse(b.markRead(jsonBody(r))); });
    add("GET", u"v1/notifications/settings"_s, true,
        [&b](auto&, auto&) { return jsonResponse(b.notificationSettings()); });
    add("PUT", u"v1/notifications/settings"_s, true,
        [&b](const HttpRequest& r, auto&) { return jsonResponse(b.saveNotificationSettings(jsonBody(r))); });

    // The update feed, its mirror on the asset host (the same server here) and the artifact.
    const auto manifest = [&b](auto&, auto&) {
        const std::optional<QJsonObject> latest = b.latestManifest();
        if (!latest)
            throw Problem(404, u"not_found"_s, u"No build is published."_s);
        return jsonResponse(*latest);
    };
    // The update routes need no token, so a signed-out client can still find a new build.
    add("GET", u"v1/updates/latest"_s, false, manifest);
    add("GET", u"desktop/latest.json"_s, false, manifest);
    add("GET", u"downloads/{}"_s, false, [&b](auto&, const Captures& c) {
        // Only the file named by the current release is served. After another release is set, the
        // old name gives 404.
        if (!b.release() || b.release()->filename != c.at(0))
            throw Problem(404, u"not_found"_s, u"No such download."_s);
        return HttpResponse { 200, { { "Content-Type", "application/gzip" } }, b.release()->artifact };
    });

    // The web site's sign-in page; approving it is a plain GET so a test can play the browser.
    const auto signInCheck = [](const HttpRequest& r) -> std::optional<std::pair<QString, QString>> {
        const std::optional<QString> challenge = r.queryValue(u"challenge");
        const std::optional<QString> state = r.queryValue(u"state");
        // Both items must be there and usable before a page or a code is given out. The page and
        // the approval share this check, so the approval does not rely on the page having been
        // opened.
        if (!challenge || !DevBackend::isValidChallenge(*challenge) || !state || state->isEmpty())
            return std::nullopt;
        return std::pair { *challenge, *state };
    };
    const auto invalidSignIn = [] {
        return htmlPage(400, u"This sign-in link is not valid"_s,
            u"<p>Start signing in again from Bright Ledger on your computer.</p>"_s);
    };
    add("GET", u"desktop/auth"_s, false, [&b, signInCheck, invalidSignIn](const HttpRequest& r, auto&) {
        const auto pair = signInCheck(r);
        if (!pair)
            return invalidSignIn();
        const QString email = b.user().value(u"email"_s).toString();
        // Encoded for the URL here and escaped for the HTML attribute below. Both steps are
        // needed, as the link contains '&'.
        const QString approve
            = u"/desktop/auth/approve?challenge="_s + encoded(pair->first) + u"&state="_s + encoded(pair->second);
        return htmlPage(200, u"Sign in to Bright Ledger"_s,
            u"<p>Bright Ledger on this computer asks to sign in as %1.</p>"
            "<a class=\"button\" id=\"approve\" href=\"%2\">Approve</a>"_s.arg(
                email.toHtmlEscaped(), approve.toHtmlEscaped()));
    });
    // Goes through the member function of the same name, hence the explicit this.
    const auto approveSignIn = [this, signInCheck, invalidSignIn](const HttpRequest& r, auto&) {
        const auto pair = signInCheck(r);
        if (!pair)
            return invalidSignIn();
        return redirect(this->approveSignIn(pair->first, pair->second));
    };
    add("GET", u"desktop/auth/approve"_s, false, approveSignIn);
    add("POST", u"desktop/auth/approve"_s, false, approveSignIn);

    // Connect links handed out by "v1/connect/<id>".
    add("GET", u"connect/{}"_s, false, [&b](auto&, const Captures& c) {
        // The pair is the connector id and the state. These pages need no token, because a browser
        // opens them; the session id in the path says what is being connected.
        const auto session = b.connectSession(c.at(0));
        if (!session)
            return htmlPage(404, u"Unknown link"_s, u"<p>Start connecting again from Bright Ledger.</p>"_s);
        // An app that cannot be found is shown under its bare connector id.
        const AppDef* app = findApp(session->first);
        const QString name = app ? app->name : session->first;
        if (session->second == u"expired"_s)
            return htmlPage(410, u"This link has expired"_s, u"<p>Start connecting again from Bright Ledger.</p>"_s);
        if (session->second == u"connected"_s)
            return htmlPage(200, name + u" is connected"_s, u"<p>You can close this page.</p>"_s);
        // The name goes into the title unescaped, because htmlPage() escapes titles, but it has to
        // be escaped for the content.
        return htmlPage(200, u"Connect "_s + name,
            u"<p>Bright Ledger asks to read your %1 figures.</p>"
            "<a class=\"button\" id=\"approve\" href=\"/connect/%2/approve\">Approve</a>"_s.arg(
                name.toHtmlEscaped(), encoded(c.at(0)).toHtmlEscaped()));
    });
    // An unknown or expired link throws in the backend and is answered as a JSON problem, not as a
    // page. After a success the session must exist, so the lookup below is dereferenced without a
    // check. Repeating the approval redirects with the same integration id.
    const auto approveConnect = [&b](auto&, const Captures& c) {
        const QString integrationId = b.approveConnect(c.at(0));
        QUrl connected(u"brightledger://connected"_s);
        connected.setQuery(u"connectorId="_s + encoded(b.connectSession(c.at(0))->first) + u"&integrationId="_s
                + encoded(integrationId),
            QUrl::StrictMode);
        return redirect(connected);
    };
    add("GET", u"connect/{}/approve"_s, false, approveConnect);
    add("POST", u"connect/{}/approve"_s, false, approveConnect);

    // Splitting the empty path gives one empty segment, so this route answers the root.
    add("GET", u""_s, false, [this](auto&, auto&) {
        return htmlPage(200, u"Bright Ledger development server"_s,
            u"<p>Seed %1. The API lives under <code>/v1/</code>.</p>"_s.arg(m_options.seed));
    });
}

// --- Control routes for scripting a server in another process (tests in-process use the API).

HttpResponse DevServer::control(const HttpRequest& request)
{
    // Drops the "__dev" segment, so "__dev/script" is handled as "script".
    const QString what = request.segments.mid(1).join(u'/');
    try {
        if (what == u"script"_s && request.method == "POST") {
            const JsonReader r(jsonBody(request), u"body"_s);
            ScriptedAnswer answer;
            // Left unset when absent, so a script with only delayMs slows the real answer down
            // instead of replacing it.
            if (const auto status = r.optInteger(u"status"))
                answer.status = int(*status);
            if (r.has(u"body")) {
                const QJsonValue body = r.at(u"body").value();
                // A string is sent as it is, which allows bodies that are not valid JSON. Objects
                // and arrays are written back as compact JSON.
                answer.body = body.isString()
                    ? body.toString().toUtf8()
                    : QJsonDocument::fromVariant(body.toVariant()).toJson(QJsonDocument::Compact);
            }
            if (const auto type = r.optString(u"contentType"))
                answer.contentType = type->toUtf8();
            if (const auto retryAfter = r.optString(u"retryAfter"))
                answer.retryAfter = retryAfter->toUtf8();
            answer.delay = std::chrono::milliseconds(r.optInteger(u"delayMs").value_or(0));
            answer.drop = r.optBoolean(u"drop").value_or(false);
            // One use unless stated otherwise; 0 keeps the script until it is deleted.
            answer.times = int(r.optInteger(u"times").value_or(1));
            // Only the path is required. Without a method the script applies to any.
            script(r.optString(u"method").value_or(QString()), r.string(u"path"), answer);
            return jsonResponse(ok());
        }
        if (what == u"script"_s && request.method == "DELETE") {
            clearScripts();
            return jsonResponse(ok());
        }
        if (what == u"requests"_s && request.method == "GET") {
            QJsonArray out;
            for (const RecordedRequest& r : m_requests)
                out.append(recordJson(r));
            return jsonResponse(out);
        }
        if (what == u"requests"_s && request.method == "DELETE") {
            clearRequests();
            return jsonResponse(ok());
        }
        if (what == u"token"_s && request.method == "POST") {
            return jsonResponse(QJsonObject { { u"token"_s, issueToken(u"control"_s) } });
        }
        if (what == u"alerts"_s && request.method == "POST") {
            const JsonReader r(jsonBody(request), u"body"_s);
            const qint64 seq = m_backend->addAlert(r.optString(u"integrationId").value_or(QString()),
                r.optString(u"typeId").value_or(QString()), r.optBoolean(u"alert").value_or(true));
            return jsonResponse(QJsonObject { { u"seq"_s, seq } });
        }
        if (what == u"release"_s && request.method == "PUT") {
            const JsonReader r(jsonBody(request), u"body"_s);
            // Starts from the default release, so a test sends only the values it cares about.
            Release release = m_backend->defaultRelease();
            release.version = r.optString(u"version").value_or(release.version);
            release.build = r.optInteger(u"build").value_or(release.build);
            // Tag and filename come after the version because they are derived from it: version
            // 9.9.9 gives the tag "v9.9.9" and a filename ending in "-9.9.9.tar.gz", unless they
            // are sent explicitly.
            release.tag = r.optString(u"tag").value_or(u"v"_s + release.version);
            release.platform = r.optString(u"platform").value_or(release.platform);
            release.minimumSystemVersion = r.optString(u"minimumSystemVersion").value_or(release.minimumSystemVersion);
            release.filename = r.optString(u"filename").value_or(u"Brightledger-"_s + release.version + u".tar.gz"_s);
            if (const auto text = r.optString(u"artifactBase64"))
                release.artifact = QByteArray::fromBase64(text->toLatin1());
            release.mandatory = r.optBoolean(u"mandatory").value_or(false);
            release.withNotes = r.optBoolean(u"notes").value_or(true);
            m_backend->setRelease(release);
            // Relies on setRelease() having just put a release in place, as the manifest is empty
            // without one.
            return jsonResponse(*m_backend->latestManifest());
        }
        if (what == u"release"_s && request.method == "DELETE") {
            // Withdraws the release; the update feed and the download then answer 404.
            m_backend->setRelease(std::nullopt);
            return jsonResponse(ok());
        }
        throw Problem(404, u"not_found"_s, u"No control route /%1."_s.arg(request.path));
    } catch (const Problem& problem) {
        return problemResponse(problem);
    } catch (const DecodingError& error) {
        // These routes read the body themselves, so a wrong or missing field has to be turned into
        // a 400 here, as badRequest() does for the backend.
        return problemResponse(Problem(400, u"bad_request"_s, error.description()));
    }
}

} // namespace bl::dev
