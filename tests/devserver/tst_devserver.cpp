/*
 * Tests the development server from the outside, over real HTTP on the loopback address. Client
 * sends a request, blocks in a local event loop and returns a Reply; Shape walks the JSON in it
 * and gathers problems, which VERIFY_SHAPE turns into one test failure; the tests then compare the
 * values. init() builds a fresh server, token and client for each test function and data row, so
 * changes to the server's state do not carry over. Some tests steer the server directly, through
 * scripted answers, its backend and its record of requests. The last starts it as a separate
 * process.
 */
#include "devserver/dev_server.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkInterface>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QUrlQuery>
#include <QtTest>

#include <initializer_list>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using bl::dev::DevServer;
using bl::dev::DevServerOptions;
using bl::dev::ScriptedAnswer;

// Lets ScriptedAnswer be the type of a test data column, which addColumn and QFETCH need. The
// macro specialises a Qt template, so it has to stay outside the unnamed namespace below.
Q_DECLARE_METATYPE(bl::dev::ScriptedAnswer)

namespace {

// The fixed time given to the servers built in this process. Two servers can then be compared byte
// for byte, as sameSeedSameAnswers does, without the current time getting into their answers.
const QDateTime kAnchor = QDateTime(QDate(2025, 3, 4), QTime(5, 6, 7), Qt::UTC);

// The connectable apps of the product's built-in list ("custom" stands for the user's own apps).
const QStringList kBuiltInApps = { u"stripe"_s, u"dodopayments"_s, u"lemonsqueezy"_s, u"polar"_s, u"paddle"_s,
    u"revenuecat"_s, u"shopify"_s, u"posthog"_s, u"plausible"_s, u"mixpanel"_s, u"amplitude"_s, u"google-analytics"_s,
    u"google-search-console"_s, u"youtube"_s, u"github"_s, u"linear"_s, u"openai"_s, u"anthropic"_s,
    u"plausible-selfhost"_s, u"google-ads"_s, u"meta-ads"_s };

// Uses the URL alphabet and drops the padding, so the text can go into a query string without
// escaping. 32 bytes give 43 characters, where plain Base64 would add one '='.
QString base64url(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Hashes the verifier's text, not the bytes it was encoded from. The server has to reach the same
// value from the verifier it is sent in the token exchange, so both sides must hash the encoded
// form.
QString challengeOf(const QString& verifier)
{
    return base64url(QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256));
}

// --- A small synchronous HTTP client over QNetworkAccessManager.

struct Reply {
    // Stays 0 when the connection ends before an HTTP status arrives, because the attribute is
    // then an invalid QVariant and toInt() gives 0. droppedConnection relies on this.
    int status = 0;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QByteArray body;
    QList<QNetworkReply::RawHeaderPair> headers;

    // Compares names without regard to case, as HTTP header names require, and returns the first
    // match. An absent header gives an empty array, the same as a header with no value;
    // scriptedAnswers uses this to expect no Retry-After by comparing with an empty QByteArray.
    QByteArray header(const QByteArray& name) const
    {
        for (const auto& [key, value] : headers) {
            if (key.compare(name, Qt::CaseInsensitive) == 0)
                return value;
        }
        return {};
    }
    // Whatever is not a JSON object comes back as an array, and a body that does not parse as an
    // empty one. Shape::check then reports "not an object" for it, while a caller that wants a
    // list sees no elements.
    QJsonValue json() const
    {
        const QJsonDocument document = QJsonDocument::fromJson(body);
        return document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array());
    }
    // Gives an empty object for an array or for a body that does not parse. A test that expects a
    // key to be absent should therefore look at the status or at some present key as well.
    QJsonObject object() const { return QJsonDocument::fromJson(body).object(); }
};

// Turns the asynchronous network classes into calls that return when the reply is finished. The
// base address and token are kept between calls; a Client made without a token sends no
// Authorization header, which is how the tests play a browser or a signed-out user.
class Client {
public:
    explicit Client(QUrl base, QString token = {})
        : m_base(std::move(base))
        , m_token(std::move(token))
    {
    }

    // Resolves the path against the base address, so the tests write "v1/me" without a leading
    // slash. No body and an empty body differ: with std::nullopt no Content-Type is set, while a
    // body gets the given one. Passing an empty contentType leaves the header unset even with a
    // body, which connectInTheBrowser uses to provoke a 415.
    Reply send(const QByteArray& method, const QString& path, const std::optional<QByteArray>& body = std::nullopt,
        const QByteArray& contentType = "application/json")
    {
        QNetworkRequest request(m_base.resolved(QUrl(path)));
        // Redirects must come back as they are: the sign-in and connect tests check the 302 itself
        // and read its Location, which points to an application scheme that an HTTP client could
        // not follow.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        // Aborts a transfer that stalls for ten seconds. An aborted reply still emits finished, so
        // the loop below ends and the test fails on the missing status rather than hanging.
        request.setTransferTimeout(10000);
        if (!m_token.isEmpty())
            request.setRawHeader("Authorization", "Bearer " + m_token.toUtf8());
        if (body && !contentType.isEmpty())
            request.setRawHeader("Content-Type", contentType);
        // One call serves every verb, PATCH and DELETE included. An absent body is sent as an
        // empty array.
        QNetworkReply* reply = m_nam.sendCustomRequest(request, method, body.value_or(QByteArray()));
        // The loop keeps processing this thread's events while it waits, so sockets and timers
        // living here go on working. The connection has to be made before exec(), since a quit()
        // that came before the loop started would have no effect.
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        Reply out;
        // The results are copied into a plain struct while the reply exists; readAll() also
        // empties it, so the body can be taken just once.
        out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        out.error = reply->error();
        out.body = reply->readAll();
        out.headers = reply->rawHeaderPairs();
        // Deletion is left to the event loop, because the reply has only just emitted finished and
        // Qt may still be working with it.
        reply->deleteLater();
        return out;
    }
    Reply get(const QString& path) { return send("GET", path); }
    Reply post(const QString& path, const QJsonObject& body)
    {
        // An empty object is sent as "{}", not as an empty body, so post(path, {}) still carries
        // valid JSON and its Content-Type.
        return send("POST", path, QJsonDocument(body).toJson(QJsonDocument::Compact));
    }
    Reply put(const QString& path, const QJsonObject& body)
    {
        return send("PUT", path, QJsonDocument(body).toJson(QJsonDocument::Compact));
    }
    void setToken(QString token) { m_token = std::move(token); }

private:
    QNetworkAccessManager m_nam;
    QUrl m_base;
    QString m_token;
};

// --- Shape checks, written from the records' field tables.

enum class J { String, Integer, Number, Boolean, Array, Object };

struct Key {
    QString name;
    J type;
    // True by default, so a two-part initialiser such as { u"id"_s, J::String } describes a
    // required key. opt() is the way to say otherwise.
    bool required = true;
};

Key opt(QString name, J type) { return Key { std::move(name), type, false }; }

// Gathers problems as text instead of stopping at the first, so one failing run shows the whole
// extent of a mismatch. Most methods call check() for the keys of a record and then descend into
// its nested records, extending the path in where: a wrong unit in an app's first metric is
// reported under "stripe.metrics[0].unit". Nothing fails until VERIFY_SHAPE looks at the list, so
// a test that leaves that out checks nothing here.
class Shape {
public:
    QStringList problems;

    // Checks the keys of one record; returns the object (empty when it is none).
    QJsonObject check(const QJsonValue& value, const QString& where, std::initializer_list<Key> keys)
    {
        // The empty object returned here lets the caller carry on: nested arrays read from it are
        // empty and their loops do nothing. Checks for a definite text, such as time() or oneOf(),
        // add a further problem of their own.
        if (!value.isObject()) {
            problems.append(where + u": not an object"_s);
            return {};
        }
        const QJsonObject object = value.toObject();
        // Walks the expected keys, not those received, so a key outside the list is accepted
        // without a report. A new key in a record has to be added here to be checked.
        for (const Key& key : keys) {
            const QJsonValue v = object.value(key.name);
            const QString at = where + u'.' + key.name;
            // value() gives Undefined for an absent key and Null for an explicit null, which is
            // why the two cases can be told apart. The order matters too: both would fail
            // hasType() and be reported as a wrong type.
            if (v.isUndefined()) {
                if (key.required)
                    problems.append(at + u": missing"_s);
                continue;
            }
            // Writers leave absent optionals out; a null is never sent.
            if (v.isNull()) {
                problems.append(at + u": null"_s);
                continue;
            }
            if (!hasType(v, key.type))
                problems.append(at + u": wrong type"_s);
        }
        // Returned even when keys had problems, so nested records are still checked in the same
        // run.
        return object;
    }

    // Demands exactly the UTC form with milliseconds, as in "2025-03-04T05:06:07.000Z"; an offset
    // like +00:00 or a time without milliseconds is a problem. It looks at the form alone, not at
    // whether the month or hour exists. An absent value reads as an empty string and fails, so
    // call it for optional times only after testing that the key is there.
    void time(const QJsonValue& value, const QString& where)
    {
        static const QRegularExpression form(u"^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z$"_s);
        if (!form.match(value.toString()).hasMatch())
            problems.append(where + u": not an ISO 8601 time: "_s + value.toString());
    }

    // A value that is absent or not a string reads as an empty string. None of the lists used here
    // holds one, so it is reported as unexpected; optional keys need a contains() test first.
    void oneOf(const QJsonValue& value, const QStringList& allowed, const QString& where)
    {
        if (!allowed.contains(value.toString()))
            problems.append(where + u": unexpected "_s + value.toString());
    }

    // Looks at the elements alone. An absent or wrongly typed array has no elements here and
    // passes, since check() has already judged the key itself; optional lists such as keywords can
    // thus be passed without a test.
    void strings(const QJsonValue& value, const QString& where)
    {
        for (const QJsonValue& item : value.toArray()) {
            if (!item.isString())
                problems.append(where + u": holds a non-string"_s);
        }
    }

    static bool hasType(const QJsonValue& v, J type)
    {
        switch (type) {
        case J::String:
            return v.isString();
        // JSON has a single number type, so isDouble() holds for whole numbers too. toInteger()
        // gives 0 for a number with a fraction: 7 compares equal to 7 and passes, while 2.5 is
        // compared with 0 and fails.
        case J::Integer:
            return v.isDouble() && v.toDouble() == double(v.toInteger());
        case J::Number:
            return v.isDouble();
        case J::Boolean:
            return v.isBool();
        case J::Array:
            return v.isArray();
        case J::Object:
            return v.isObject();
        }
        // Reached by no enumerator, as each case returns; it gives a result for a value outside
        // the enumeration.
        return false;
    }

    // Used for an app's connection fields and for a metric's parameters, which share one record.
    // Absent options give an empty array, so the loop needs no test for them.
    void field(const QJsonValue& value, const QString& where)
    {
        const QJsonObject f = check(value, where,
            { { u"key"_s, J::String }, { u"label"_s, J::String }, { u"type"_s, J::String },
                { u"required"_s, J::Boolean }, opt(u"placeholder"_s, J::String), opt(u"help"_s, J::String),
                opt(u"pattern"_s, J::String), opt(u"options"_s, J::Array), opt(u"default"_s, J::String) });
        const QJsonArray options = f.value(u"options"_s).toArray();
        for (qsizetype k = 0; k < options.size(); ++k) {
            check(options.at(k), where + u".options[%1]"_s.arg(k),
                { { u"value"_s, J::String }, { u"label"_s, J::String } });
        }
    }

    void entry(const QJsonValue& value, const QString& where)
    {
        const QJsonObject e = check(value, where,
            { { u"id"_s, J::String }, { u"name"_s, J::String }, { u"category"_s, J::String },
                { u"tagline"_s, J::String }, { u"docsUrl"_s, J::String }, opt(u"dashboardUrl"_s, J::String),
                { u"accentColor"_s, J::String }, opt(u"keywords"_s, J::Array), { u"authMode"_s, J::String },
                opt(u"oauth"_s, J::Object), { u"fields"_s, J::Array }, { u"metrics"_s, J::Array },
                opt(u"notifications"_s, J::Array), { u"status"_s, J::String }, { u"minAppVersion"_s, J::String },
                { u"connections"_s, J::Array }, opt(u"customIcon"_s, J::Object), opt(u"customIconFile"_s, J::String) });
        strings(e.value(u"keywords"_s), where + u".keywords"_s);
        // The guard is needed because check() reports an absent value as "not an object", which
        // would turn this optional record into a required one. delta, format and threshold are
        // guarded in the same way.
        if (e.contains(u"oauth"_s)) {
            const QJsonObject oauth = check(e.value(u"oauth"_s), where + u".oauth"_s,
                { { u"scopeSummary"_s, J::Array }, { u"requiresSelection"_s, J::Boolean },
                    opt(u"selectionLabel"_s, J::String) });
            strings(oauth.value(u"scopeSummary"_s), where + u".oauth.scopeSummary"_s);
        }
        const QJsonArray fields = e.value(u"fields"_s).toArray();
        for (qsizetype k = 0; k < fields.size(); ++k)
            field(fields.at(k), where + u".fields[%1]"_s.arg(k));
        const QJsonArray metrics = e.value(u"metrics"_s).toArray();
        // An empty array has the right type and would pass check(), so the rule that an app offers
        // at least one metric needs its own test.
        if (metrics.isEmpty())
            problems.append(where + u": offers no metric"_s);
        for (qsizetype k = 0; k < metrics.size(); ++k)
            metricDescriptor(metrics.at(k), where + u".metrics[%1]"_s.arg(k));
        const QJsonArray notifications = e.value(u"notifications"_s).toArray();
        for (qsizetype k = 0; k < notifications.size(); ++k) {
            const QString at = where + u".notifications[%1]"_s.arg(k);
            const QJsonObject d = check(notifications.at(k), at,
                { { u"id"_s, J::String }, { u"kind"_s, J::String }, { u"label"_s, J::String },
                    { u"shortLabel"_s, J::String }, { u"severity"_s, J::String }, { u"methodology"_s, J::String },
                    { u"defaultEnabled"_s, J::Boolean }, { u"userConfigurable"_s, J::Boolean },
                    { u"minIntervalSeconds"_s, J::Integer } });
            // The two texts are held to fixed sets. A missing kind gives two problems, one from
            // check() and one from here, both under the same path.
            oneOf(d.value(u"kind"_s), { u"event"_s, u"threshold"_s }, at + u".kind"_s);
            oneOf(d.value(u"severity"_s), { u"info"_s, u"success"_s, u"warning"_s }, at + u".severity"_s);
        }
        const QJsonArray connections = e.value(u"connections"_s).toArray();
        for (qsizetype k = 0; k < connections.size(); ++k) {
            check(connections.at(k), where + u".connections[%1]"_s.arg(k),
                { { u"id"_s, J::String }, { u"label"_s, J::String }, { u"status"_s, J::String } });
        }
    }

    // Checks what a metric says about itself in the catalogue. allResults() later uses the id and
    // the params of these same records to build its queries.
    void metricDescriptor(const QJsonValue& value, const QString& where)
    {
        const QJsonObject m = check(value, where,
            { { u"id"_s, J::String }, { u"label"_s, J::String }, { u"shortLabel"_s, J::String },
                { u"unit"_s, J::String }, { u"granularities"_s, J::Array }, { u"supportsSeries"_s, J::Boolean },
                { u"supportsCompare"_s, J::Boolean }, opt(u"keywords"_s, J::Array), opt(u"help"_s, J::String),
                opt(u"params"_s, J::Array), { u"methodology"_s, J::String }, opt(u"linkTemplate"_s, J::String),
                opt(u"isList"_s, J::Boolean) });
        oneOf(m.value(u"unit"_s), { u"currency"_s, u"count"_s, u"ratio"_s, u"duration"_s, u"bytes"_s },
            where + u".unit"_s);
        // An empty list of granularities passes; the loop merely rules out names other than the
        // four.
        for (const QJsonValue& g : m.value(u"granularities"_s).toArray())
            oneOf(g, { u"hour"_s, u"day"_s, u"week"_s, u"month"_s }, where + u".granularities"_s);
        const QJsonArray params = m.value(u"params"_s).toArray();
        for (qsizetype k = 0; k < params.size(); ++k)
            field(params.at(k), where + u".params[%1]"_s.arg(k));
    }

    void integration(const QJsonValue& value, const QString& where)
    {
        const QJsonObject i = check(value, where,
            { { u"id"_s, J::String }, { u"provider"_s, J::String }, { u"label"_s, J::String },
                { u"status"_s, J::String }, { u"credentialHint"_s, J::String }, opt(u"accountLabel"_s, J::String),
                opt(u"accountCurrency"_s, J::String), { u"enabledMetrics"_s, J::Array },
                { u"availableMetrics"_s, J::Array }, opt(u"lastSyncedAt"_s, J::String),
                opt(u"lastErrorAt"_s, J::String), opt(u"lastErrorCode"_s, J::String), { u"createdAt"_s, J::String } });
        strings(i.value(u"enabledMetrics"_s), where + u".enabledMetrics"_s);
        strings(i.value(u"availableMetrics"_s), where + u".availableMetrics"_s);
        // Of the three times in the record, createdAt is the required one, so it can be checked
        // without a guard. The optional two are held to being strings.
        time(i.value(u"createdAt"_s), where + u".createdAt"_s);
    }

    void user(const QJsonValue& value, const QString& where)
    {
        const QJsonObject u = check(value, where,
            { { u"id"_s, J::String }, opt(u"name"_s, J::String), { u"email"_s, J::String }, opt(u"image"_s, J::String),
                { u"timezone"_s, J::String }, { u"preferredCurrency"_s, J::String }, { u"createdAt"_s, J::String } });
        time(u.value(u"createdAt"_s), where + u".createdAt"_s);
    }

    // The record has two forms, told apart by ok, so ok is checked first and alone. With true, the
    // answer is judged by its series; with false, by the keys of a failure. A missing ok reads as
    // false, so it is reported together with whatever failure keys are absent.
    void result(const QJsonValue& value, const QString& where)
    {
        const QJsonObject r = check(value, where, { { u"ok"_s, J::Boolean } });
        if (r.value(u"ok"_s).toBool()) {
            // A success without its series passes Undefined on, which series() reports as "not an
            // object".
            series(r.value(u"series"_s), where + u".series"_s);
            return;
        }
        // A second pass over the same value, now with the keys that a failure must carry.
        // integrationId and retryAfterSeconds may be left out.
        const QJsonObject f = check(value, where,
            { opt(u"integrationId"_s, J::String), { u"metric"_s, J::String }, { u"code"_s, J::String },
                { u"message"_s, J::String }, opt(u"retryAfterSeconds"_s, J::Integer) });
        oneOf(f.value(u"code"_s),
            { u"auth_failed"_s, u"rate_limited"_s, u"provider_down"_s, u"unsupported"_s, u"not_found"_s, u"stale"_s,
                u"unknown"_s },
            where + u".code"_s);
    }

    // Checks one metric's answer, whether it comes as a single figure, as points over time or as a
    // list of items. points is required even when it is empty; items is optional. How the two
    // exclude each other and how many points a range has is compared in
    // metricsAnswerForEveryConnection.
    void series(const QJsonValue& value, const QString& where)
    {
        const QJsonObject s = check(value, where,
            { opt(u"integrationId"_s, J::String), { u"metric"_s, J::String }, { u"unit"_s, J::String },
                opt(u"currency"_s, J::String), { u"value"_s, J::Number }, opt(u"previousValue"_s, J::Number),
                opt(u"delta"_s, J::Object), { u"points"_s, J::Array }, { u"granularity"_s, J::String },
                { u"range"_s, J::String }, { u"from"_s, J::String }, { u"to"_s, J::String },
                opt(u"format"_s, J::Object), { u"generatedAt"_s, J::String }, { u"stale"_s, J::Boolean },
                opt(u"items"_s, J::Array) });
        oneOf(s.value(u"granularity"_s), { u"hour"_s, u"day"_s, u"week"_s, u"month"_s }, where + u".granularity"_s);
        oneOf(s.value(u"range"_s), { u"24h"_s, u"7d"_s, u"30d"_s, u"90d"_s, u"12m"_s }, where + u".range"_s);
        // These three are required keys, so an absent one is reported both as missing and as no
        // time.
        for (const QString& key : { u"from"_s, u"to"_s, u"generatedAt"_s })
            time(s.value(key), where + u'.' + key);
        if (s.contains(u"delta"_s))
            check(s.value(u"delta"_s), where + u".delta"_s,
                { { u"absolute"_s, J::Number }, opt(u"percent"_s, J::Number) });
        if (s.contains(u"format"_s)) {
            check(s.value(u"format"_s), where + u".format"_s,
                { { u"decimals"_s, J::Integer }, { u"compact"_s, J::Boolean }, { u"prefix"_s, J::String },
                    { u"suffix"_s, J::String } });
        }
        const QJsonArray points = s.value(u"points"_s).toArray();
        for (qsizetype k = 0; k < points.size(); ++k) {
            const QJsonObject p = check(
                points.at(k), where + u".points[%1]"_s.arg(k), { { u"t"_s, J::String }, { u"v"_s, J::Number } });
            // The index in the path leads to the faulty point: in the first result of a batch, the
            // third point's time is reported under "results[0].series.points[2].t".
            time(p.value(u"t"_s), where + u".points[%1].t"_s.arg(k));
        }
        const QJsonArray items = s.value(u"items"_s).toArray();
        for (qsizetype k = 0; k < items.size(); ++k) {
            const QString at = where + u".items[%1]"_s.arg(k);
            const QJsonObject i = check(items.at(k), at,
                { { u"id"_s, J::String }, { u"t"_s, J::String }, { u"label"_s, J::String }, opt(u"detail"_s, J::String),
                    opt(u"amount"_s, J::Number), opt(u"currency"_s, J::String), opt(u"status"_s, J::String),
                    opt(u"state"_s, J::String) });
            if (i.contains(u"state"_s)) {
                oneOf(i.value(u"state"_s), { u"succeeded"_s, u"failed"_s, u"running"_s, u"neutral"_s, u"unknown"_s },
                    at + u".state"_s);
            }
        }
    }

    void alert(const QJsonValue& value, const QString& where)
    {
        const QJsonObject a = check(value, where,
            { { u"id"_s, J::String }, { u"seq"_s, J::Integer }, opt(u"integrationId"_s, J::String),
                { u"provider"_s, J::String }, { u"connectionLabel"_s, J::String }, { u"typeId"_s, J::String },
                { u"severity"_s, J::String }, { u"title"_s, J::String }, opt(u"body"_s, J::String),
                opt(u"amount"_s, J::Integer), opt(u"currency"_s, J::String), opt(u"url"_s, J::String),
                { u"occurredAt"_s, J::String }, { u"createdAt"_s, J::String }, { u"read"_s, J::Boolean },
                { u"alert"_s, J::Boolean } });
        time(a.value(u"occurredAt"_s), where + u".occurredAt"_s);
        if (a.contains(u"url"_s) && !a.value(u"url"_s).toString().startsWith(u"https://"_s))
            problems.append(where + u".url: not https"_s);
    }

    void page(const QJsonValue& value, const QString& where)
    {
        // oldestSeq is optional because a page without items has no oldest alert;
        // notificationFeedPages checks that it is left out then.
        const QJsonObject p = check(value, where,
            { { u"seq"_s, J::Integer }, { u"unread"_s, J::Integer }, { u"items"_s, J::Array },
                { u"connections"_s, J::Array }, { u"hasMore"_s, J::Boolean }, opt(u"oldestSeq"_s, J::Integer),
                { u"truncated"_s, J::Boolean }, { u"pollAfterSeconds"_s, J::Integer } });
        const QJsonArray items = p.value(u"items"_s).toArray();
        for (qsizetype k = 0; k < items.size(); ++k)
            alert(items.at(k), where + u".items[%1]"_s.arg(k));
        const QJsonArray connections = p.value(u"connections"_s).toArray();
        for (qsizetype k = 0; k < connections.size(); ++k) {
            check(connections.at(k), where + u".connections[%1]"_s.arg(k),
                { opt(u"integrationId"_s, J::String), { u"provider"_s, J::String }, { u"label"_s, J::String },
                    { u"unread"_s, J::Integer }, { u"total"_s, J::Integer } });
        }
    }

    void settings(const QJsonValue& value, const QString& where)
    {
        const QJsonObject s = check(value, where,
            { { u"revision"_s, J::Integer }, { u"enabled"_s, J::Boolean }, opt(u"quietFromMinute"_s, J::Integer),
                opt(u"quietToMinute"_s, J::Integer), { u"subscriptions"_s, J::Array } });
        const QJsonArray subscriptions = s.value(u"subscriptions"_s).toArray();
        for (qsizetype k = 0; k < subscriptions.size(); ++k) {
            const QString at = where + u".subscriptions[%1]"_s.arg(k);
            const QJsonObject sub = check(subscriptions.at(k), at,
                { { u"id"_s, J::String }, { u"integrationId"_s, J::String }, { u"typeId"_s, J::String },
                    { u"enabled"_s, J::Boolean }, { u"params"_s, J::Object }, opt(u"threshold"_s, J::Object),
                    { u"minIntervalSeconds"_s, J::Integer } });
            // Iterating a QJsonObject yields its values, so this checks what the parameters hold,
            // whatever their names are. Numbers and booleans have to be sent as strings.
            for (const QJsonValue& v : sub.value(u"params"_s).toObject()) {
                if (!v.isString())
                    problems.append(at + u".params: holds a non-string"_s);
            }
            if (sub.contains(u"threshold"_s)) {
                check(sub.value(u"threshold"_s), at + u".threshold"_s,
                    { { u"metric"_s, J::String }, { u"comparator"_s, J::String }, { u"value"_s, J::Number } });
            }
        }
    }

    void manifest(const QJsonValue& value, const QString& where)
    {
        const QJsonObject m = check(value, where,
            { { u"version"_s, J::String }, { u"build"_s, J::Integer }, { u"tag"_s, J::String },
                { u"publishedAt"_s, J::String }, { u"platform"_s, J::String }, { u"minimumSystemVersion"_s, J::String },
                { u"filename"_s, J::String }, { u"url"_s, J::String }, { u"size"_s, J::Integer },
                { u"sha256"_s, J::String }, opt(u"notes"_s, J::String), { u"mandatory"_s, J::Boolean } });
        // An empty or absent address is not valid either, so this catches more than bad syntax.
        // StrictMode refuses malformed input where the default mode would try to repair it.
        if (!QUrl(m.value(u"url"_s).toString(), QUrl::StrictMode).isValid())
            problems.append(where + u".url: not a URL"_s);
        // 64 hexadecimal digits are the 32 bytes of a SHA-256. Either case passes here, while
        // updateFeedNeedsNoToken compares with lower-case text.
        if (!QRegularExpression(u"^[0-9a-fA-F]{64}$"_s).match(m.value(u"sha256"_s).toString()).hasMatch())
            problems.append(where + u".sha256: not a SHA-256 in hexadecimal"_s);
    }
};

// On failure QVERIFY2 records the message and returns from the function it stands in. Inside a
// lambda it thus leaves the lambda alone, and it cannot be used in a function that returns a
// value.
#define VERIFY_SHAPE(shape) QVERIFY2((shape).problems.isEmpty(), qPrintable((shape).problems.join(u'\n')))

// Builds one element of a batch request. params is sent even when it is empty, because the server
// answers 400 to a query without that key, as metricsRefuseWhatTheyCannotAnswer shows.
QJsonObject query(
    const QString& integrationId, const QString& metric, const QString& range, bool series, QJsonObject params = {})
{
    return QJsonObject { { u"integrationId"_s, integrationId }, { u"metric"_s, metric }, { u"range"_s, range },
        { u"series"_s, series }, { u"params"_s, params } };
}

} // namespace

// Each private slot is a test function, apart from init() and cleanup(), which Qt Test runs around
// each of them, and the slots ending in _data, which supply rows to the test of the same name.
// With rows, init() and cleanup() run once for each row.
class TestDevServer : public QObject {
    Q_OBJECT

    std::unique_ptr<DevServer> m_server;
    std::unique_ptr<Client> m_client;
    QString m_token;

    // Asks the server each time, so a test sees its own changes. A reply that is not a JSON array
    // gives an empty list.
    QJsonArray integrationsList() { return m_client->get(u"v1/integrations"_s).json().toArray(); }

    // Every metric of every connection, asked for in batches of 12.
    QJsonArray allResults(Client& client, const QString& range, bool series)
    {
        // Flattens the catalogue's categories into one list of apps, read once and then searched
        // for each connection.
        const QJsonArray catalogue = [&] {
            QJsonArray entries;
            for (const QJsonValue& group : client.get(u"v1/connectors"_s).object().value(u"categories"_s).toArray()) {
                for (const QJsonValue& entry : group.toObject().value(u"connectors"_s).toArray())
                    entries.append(entry);
            }
            return entries;
        }();
        QJsonArray requests;
        for (const QJsonValue& integration : client.get(u"v1/integrations"_s).json().toArray()) {
            const QJsonObject i = integration.toObject();
            for (const QJsonValue& entry : catalogue) {
                // A connection names its app in provider, and the catalogue entry with that id
                // tells which metrics to ask for.
                if (entry.toObject().value(u"id"_s) != i.value(u"provider"_s))
                    continue;
                for (const QJsonValue& metric : entry.toObject().value(u"metrics"_s).toArray()) {
                    QJsonObject params;
                    // Gives every parameter the same made-up text, so metrics that declare
                    // parameters can be asked for without knowing what each means.
                    for (const QJsonValue& param : metric.toObject().value(u"params"_s).toArray())
                        params.insert(param.toObject().value(u"key"_s).toString(), u"acme/app"_s);
                    requests.append(query(i.value(u"id"_s).toString(), metric.toObject().value(u"id"_s).toString(),
                        range, series, params));
                }
            }
        }
        QJsonArray results;
        // The server refuses a batch of 13, so the requests go out twelve at a time and the
        // results are joined in order. With 30 requests start takes the values 0, 12 and 24, and
        // the last batch holds 6.
        for (qsizetype start = 0; start < requests.size(); start += 12) {
            QJsonArray chunk;
            for (qsizetype k = start; k < requests.size() && k < start + 12; ++k)
                chunk.append(requests.at(k));
            const Reply reply = client.post(u"v1/metrics/batch"_s, QJsonObject { { u"requests"_s, chunk } });
            // QVERIFY cannot be used in a function with a return value, so a refused batch
            // discards everything and gives an empty array. Callers must test the size, or a
            // failure could pass for a result.
            if (reply.status != 200)
                return {};
            for (const QJsonValue& r : reply.object().value(u"results"_s).toArray())
                results.append(r);
        }
        return results;
    }

private slots:
    // Port 0 lets the system choose a free one, so test runs do not collide. The server has to be
    // listening before baseUrl() is handed to the client, because the port is known only then. If
    // a check fails here, Qt Test does not run the test function, which could otherwise use a null
    // client.
    void init()
    {
        m_server = std::make_unique<DevServer>(DevServerOptions { 1, kAnchor });
        QVERIFY(m_server->listen(0));
        QVERIFY(m_server->port() != 0);
        m_token = m_server->issueToken();
        m_client = std::make_unique<Client>(m_server->baseUrl(), m_token);
    }

    // Runs after a failed test too. The client goes first, so its network manager and open
    // connections are gone before the server is.
    void cleanup()
    {
        m_client.reset();
        m_server.reset();
    }

    void listensOnLoopbackOnly()
    {
        QCOMPARE(m_server->baseUrl().host(), u"127.0.0.1"_s);
        QTcpSocket outside;
        // Any address of this machine other than loopback must not reach the server.
        for (const QHostAddress& address : QNetworkInterface::allAddresses()) {
            // Leaves out loopback, where the server must answer, and IPv6 addresses. On a machine
            // with no other IPv4 address the loop checks nothing, and the host comparison above is
            // what remains.
            if (address.isLoopback() || address.protocol() != QAbstractSocket::IPv4Protocol)
                continue;
            outside.connectToHost(address, m_server->port());
            // A refused connection and one still unanswered after two seconds both count as not
            // reachable.
            QVERIFY(!outside.waitForConnected(2000));
            // Resets the socket so that the next address starts from an unconnected state.
            outside.abort();
        }
    }

    void catalogueListsEveryBuiltInApp()
    {
        const Reply reply = m_client->get(u"v1/connectors"_s);
        QCOMPARE(reply.status, 200);
        QVERIFY(reply.header("Content-Type").startsWith("application/json"));
        Shape shape;
        const QJsonObject catalogue
            = shape.check(reply.json(), u"catalogue"_s, { { u"version"_s, J::String }, { u"categories"_s, J::Array } });
        QStringList ids;
        bool sawConnection = false;
        for (const QJsonValue& group : catalogue.value(u"categories"_s).toArray()) {
            const QJsonObject g = shape.check(group, u"group"_s,
                { { u"id"_s, J::String }, { u"label"_s, J::String }, { u"connectors"_s, J::Array } });
            for (const QJsonValue& entry : g.value(u"connectors"_s).toArray()) {
                const QString id = entry.toObject().value(u"id"_s).toString();
                shape.entry(entry, id);
                ids.append(id);
                // Each app states its category itself as well; the two have to agree, or it would
                // be listed under the wrong group.
                QCOMPARE(entry.toObject().value(u"category"_s), g.value(u"id"_s));
                sawConnection = sawConnection || !entry.toObject().value(u"connections"_s).toArray().isEmpty();
            }
        }
        VERIFY_SHAPE(shape);
        // Both lists are sorted before the comparison, so the order of the catalogue does not
        // matter. A missing, an extra or a repeated app still fails it.
        QStringList sortedIds = ids;
        sortedIds.sort();
        QStringList expected = kBuiltInApps;
        expected.sort();
        QCOMPARE(sortedIds, expected);
        // Without this, a catalogue in which no app lists a connection would pass, since an empty
        // connections array has the right shape.
        QVERIFY(sawConnection);
    }

    void accountAndConnectionsHaveTheirShapes()
    {
        Shape shape;
        const Reply me = m_client->get(u"v1/me"_s);
        QCOMPARE(me.status, 200);
        const QJsonObject meObject
            = shape.check(me.json(), u"me"_s, { { u"user"_s, J::Object }, { u"counts"_s, J::Object } });
        shape.user(meObject.value(u"user"_s), u"me.user"_s);
        shape.check(meObject.value(u"counts"_s), u"me.counts"_s,
            { { u"integrations"_s, J::Integer }, { u"widgets"_s, J::Integer } });

        const QJsonArray integrations = integrationsList();
        QVERIFY(integrations.size() >= 4);
        // The count in the account record must agree with the list itself, which comes from
        // another route.
        QCOMPARE(meObject.value(u"counts"_s).toObject().value(u"integrations"_s).toInteger(), integrations.size());
        QSet<QString> ids;
        for (const QJsonValue& i : integrations) {
            shape.integration(i, i.toObject().value(u"id"_s).toString());
            ids.insert(i.toObject().value(u"id"_s).toString());
            QVERIFY(kBuiltInApps.contains(i.toObject().value(u"provider"_s).toString()));
        }
        // A set drops duplicates: four connections of which two shared an id would leave three
        // entries and fail here.
        QCOMPARE(ids.size(), integrations.size());
        VERIFY_SHAPE(shape);
    }

    void metricsAnswerForEveryConnection_data()
    {
        // Each row gives a range, whether points are wanted, and the granularity and number of
        // points the server has to answer with. For 90 days in weeks, 90 / 7 is 12.9, so 13 weeks
        // are needed to cover the range. The last row asks for the figure without its points: the
        // granularity stays that of 30 days and the points are empty.
        QTest::addColumn<QString>("range");
        QTest::addColumn<bool>("series");
        QTest::addColumn<QString>("granularity");
        QTest::addColumn<int>("points");
        QTest::newRow("24h") << u"24h"_s << true << u"hour"_s << 24;
        QTest::newRow("7d") << u"7d"_s << true << u"day"_s << 7;
        QTest::newRow("30d") << u"30d"_s << true << u"day"_s << 30;
        QTest::newRow("90d") << u"90d"_s << true << u"week"_s << 13;
        QTest::newRow("12m") << u"12m"_s << true << u"month"_s << 12;
        QTest::newRow("figure alone") << u"30d"_s << false << u"day"_s << 0;
    }

    void metricsAnswerForEveryConnection()
    {
        QFETCH(QString, range);
        QFETCH(bool, series);
        QFETCH(QString, granularity);
        QFETCH(int, points);
        const QJsonArray results = allResults(*m_client, range, series);
        // More than twelve results means that more than one batch was sent and joined. The check
        // also catches the empty array that allResults() returns after a refused batch.
        QVERIFY(results.size() > 12);
        Shape shape;
        int successes = 0;
        for (qsizetype k = 0; k < results.size(); ++k) {
            shape.result(results.at(k), u"results[%1]"_s.arg(k));
            const QJsonObject r = results.at(k).toObject();
            // A failed metric is allowed as long as it has the shape of a failure. The count keeps
            // the test from passing when all of them fail.
            if (!r.value(u"ok"_s).toBool())
                continue;
            ++successes;
            const QJsonObject s = r.value(u"series"_s).toObject();
            QCOMPARE(s.value(u"range"_s).toString(), range);
            QCOMPARE(s.value(u"granularity"_s).toString(), granularity);
            // A metric that answers with a list of items must have no points, even where the row
            // expects some. The macros expand to single statements, so if and else pair up
            // correctly without braces.
            if (s.contains(u"items"_s))
                QVERIFY(s.value(u"points"_s).toArray().isEmpty());
            else
                QCOMPARE(s.value(u"points"_s).toArray().size(), points);
            // A sum of money means nothing without its currency, though the key is optional in the
            // record as a whole.
            if (s.value(u"unit"_s) == u"currency"_s)
                QVERIFY(s.contains(u"currency"_s));
        }
        VERIFY_SHAPE(shape);
        QVERIFY(successes > 0);
    }

    void metricsRefuseWhatTheyCannotAnswer()
    {
        // The last connection's access stops working.
        const QJsonObject failing = integrationsList().last().toObject();
        const QString failingId = failing.value(u"id"_s).toString();
        // Changes the status inside the running server, with no request involved; the next query
        // for this connection has to fail with the same code.
        m_server->backend().integration(failingId).status = u"auth_failed"_s;
        const QString failingMetric = failing.value(u"availableMetrics"_s).toArray().first().toString();
        QString healthyId;
        // Keeps the last Stripe connection found. It must be another one than the failing
        // connection above, or the fourth query below could not succeed.
        for (const QJsonValue& i : integrationsList()) {
            if (i.toObject().value(u"provider"_s) == u"stripe"_s)
                healthyId = i.toObject().value(u"id"_s).toString();
        }
        // Four queries in one batch, three of which must fail, each for its own reason: no access,
        // no such connection, no such metric. The batch as a whole still answers 200, and the
        // results keep the order of the requests, which is what the comparisons by index depend
        // on.
        const Reply reply = m_client->post(u"v1/metrics/batch"_s,
            QJsonObject { { u"requests"_s,
                QJsonArray { query(failingId, failingMetric, u"7d"_s, true),
                    query(u"int_gone"_s, u"revenue"_s, u"7d"_s, true),
                    query(healthyId, u"no_such_metric"_s, u"7d"_s, true),
                    query(healthyId, u"revenue"_s, u"7d"_s, true) } } });
        QCOMPARE(reply.status, 200);
        const QJsonArray results = reply.object().value(u"results"_s).toArray();
        QCOMPARE(results.size(), 4);
        Shape shape;
        for (qsizetype k = 0; k < results.size(); ++k)
            shape.result(results.at(k), u"results[%1]"_s.arg(k));
        VERIFY_SHAPE(shape);
        QCOMPARE(results.at(0).toObject().value(u"code"_s).toString(), u"auth_failed"_s);
        QCOMPARE(results.at(1).toObject().value(u"code"_s).toString(), u"not_found"_s);
        QCOMPARE(results.at(2).toObject().value(u"code"_s).toString(), u"unsupported"_s);
        QCOMPARE(results.at(3).toObject().value(u"ok"_s).toBool(), true);

        // A body a strict reader rejects, and a batch larger than the client's chunks.
        QJsonObject noParams = query(healthyId, u"revenue"_s, u"7d"_s, true);
        noParams.remove(u"params"_s);
        const Reply malformed
            = m_client->post(u"v1/metrics/batch"_s, QJsonObject { { u"requests"_s, QJsonArray { noParams } } });
        QCOMPARE(malformed.status, 400);
        QCOMPARE(malformed.object().value(u"code"_s).toString(), u"bad_request"_s);
        // One more than the twelve that allResults() puts into a batch. The queries are valid by
        // themselves, so the number is what is wrong.
        QJsonArray thirteen;
        for (int k = 0; k < 13; ++k)
            thirteen.append(query(healthyId, u"revenue"_s, u"7d"_s, false));
        QCOMPARE(m_client->post(u"v1/metrics/batch"_s, QJsonObject { { u"requests"_s, thirteen } }).status, 400);
        // The body is JSON, but its declared type is not, and the type alone decides: 415 rather
        // than 400 or 200.
        const Reply untyped = m_client->send("POST", u"v1/metrics/batch"_s, "{\"requests\":[]}", "text/plain");
        QCOMPARE(untyped.status, 415);
    }

    void singleQueryReadsItsQueryItems()
    {
        QString stripe;
        for (const QJsonValue& i : integrationsList()) {
            if (i.toObject().value(u"provider"_s) == u"stripe"_s)
                stripe = i.toObject().value(u"id"_s).toString();
        }
        // arg() replaces the lowest-numbered marker, which is %1; the %20 later in the text also
        // looks like a marker but is left as the escaped space it is meant to be. A second arg()
        // here would overwrite it. p.note passes a parameter named note.
        const Reply reply = m_client->get(
            u"v1/metrics/query?integrationId=%1&metric=revenue&granularity=day&range=7d&series=1&p.note=a%20b"_s.arg(
                stripe));
        QCOMPARE(reply.status, 200);
        Shape shape;
        shape.result(reply.json(), u"result"_s);
        VERIFY_SHAPE(shape);
        // Seven days by day give seven points, so range and series were both read from the query
        // string.
        QCOMPARE(reply.object().value(u"series"_s).toObject().value(u"points"_s).toArray().size(), 7);
        // Leaving series out is refused rather than taken as no, and so is a text such as "yes".
        QCOMPARE(m_client->get(u"v1/metrics/query?integrationId=%1&metric=revenue&range=7d"_s.arg(stripe)).status, 400);
        QCOMPARE(
            m_client->get(u"v1/metrics/query?integrationId=%1&metric=revenue&range=7d&series=yes"_s.arg(stripe)).status,
            400);
    }

    void sameSeedSameAnswers()
    {
        // The twin shares the seed and the time of m_server, the other differs in its seed alone.
        // All three run at once on ports of their own.
        DevServer twin(DevServerOptions { 1, kAnchor });
        DevServer other(DevServerOptions { 2, kAnchor });
        QVERIFY(twin.listen(0));
        QVERIFY(other.listen(0));
        Client twinClient(twin.baseUrl(), twin.issueToken());
        Client otherClient(other.baseUrl(), other.issueToken());
        for (const QString& path : { u"v1/connectors"_s, u"v1/integrations"_s, u"v1/me"_s,
                 u"v1/notifications?limit=200"_s, u"v1/notifications/cursor"_s, u"v1/notifications/settings"_s }) {
            const Reply mine = m_client->get(path);
            QCOMPARE(mine.status, 200);
            // Compares the raw bytes, not the parsed JSON, so the order of keys and the spacing
            // have to be the same too.
            QCOMPARE(twinClient.get(path).body, mine.body);
        }
        const QJsonArray results = allResults(*m_client, u"30d"_s, true);
        // allResults() gives an empty array after a refusal, and two empty arrays would compare
        // equal, so this has to be checked first.
        QVERIFY(!results.isEmpty());
        QCOMPARE(allResults(twinClient, u"30d"_s, true), results);

        // Another seed makes other accounts and figures, over the same catalogue of apps.
        QVERIFY(otherClient.get(u"v1/integrations"_s).body != m_client->get(u"v1/integrations"_s).body);
        QVERIFY(otherClient.get(u"v1/notifications?limit=200"_s).body
            != m_client->get(u"v1/notifications?limit=200"_s).body);
        const QJsonObject catalogue = m_client->get(u"v1/connectors"_s).object();
        // Just the number of categories is compared: the entries also carry each account's own
        // connections, which differ from seed to seed.
        QCOMPARE(otherClient.get(u"v1/connectors"_s).object().value(u"categories"_s).toArray().size(),
            catalogue.value(u"categories"_s).toArray().size());
    }

    void scriptedAnswers_data()
    {
        // Each row holds the answer to script and what the client must then see: the status, the
        // exact body, the Retry-After header and the least time it takes. An empty retryAfter
        // means that the header is absent.
        QTest::addColumn<ScriptedAnswer>("answer");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("retryAfter");
        QTest::addColumn<int>("atLeastMs");

        QTest::newRow("status and problem")
            << ScriptedAnswer::problem(503, u"maintenance"_s, u"Back soon."_s) << 503
            << QByteArray(R"({"code":"maintenance","message":"Back soon."})") << QByteArray() << 0;
        // A 200 that does not hold JSON, for a client that has to cope with such a page. The body
        // is sent byte for byte.
        QTest::newRow("raw body") << ScriptedAnswer::reply(200, "<html>not json</html>").withContentType("text/html")
                                  << 200 << QByteArray("<html>not json</html>") << QByteArray() << 0;
        QTest::newRow("empty 2xx") << ScriptedAnswer::reply(200) << 200 << QByteArray() << QByteArray() << 0;
        QTest::newRow("rate limited") << ScriptedAnswer::reply(429).withRetryAfter("120") << 429 << QByteArray()
                                      << QByteArray("120") << 0;
        // Retry-After may be a number of seconds or a date. The server passes the text on as
        // given, without converting it.
        QTest::newRow("retry-after as a date")
            << ScriptedAnswer::reply(429).withRetryAfter("Wed, 21 Oct 2015 07:28:00 GMT") << 429 << QByteArray()
            << QByteArray("Wed, 21 Oct 2015 07:28:00 GMT") << 0;
        // An empty object is sent as "{}", unlike reply(200) above, which sends no body at all.
        QTest::newRow("late scripted answer") << ScriptedAnswer::reply(500, QJsonObject {}).withDelay(300ms) << 500
                                              << QByteArray("{}") << QByteArray() << 300;
    }

    void scriptedAnswers()
    {
        QFETCH(ScriptedAnswer, answer);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, retryAfter);
        QFETCH(int, atLeastMs);
        m_server->script(u"GET"_s, u"v1/me"_s, answer);
        // Started before the request, so the measured time covers the scripted delay and the whole
        // exchange. There is no upper limit, which would fail on a slow machine.
        QElapsedTimer clock;
        clock.start();
        const Reply reply = m_client->get(u"v1/me"_s);
        QVERIFY(clock.elapsed() >= atLeastMs);
        QCOMPARE(reply.status, status);
        QCOMPARE(reply.body, body);
        QCOMPARE(reply.header("Retry-After"), retryAfter);
        // One-shot: the next request gets the server's own answer.
        const Reply next = m_client->get(u"v1/me"_s);
        QCOMPARE(next.status, 200);
        QVERIFY(next.object().contains(u"user"_s));
    }

    void scriptsQueueRepeatAndMatch()
    {
        // Scripts for one route wait in a queue in the order they were added. The first answers
        // one request, the second two, and the sticky one whatever follows: 500, 502, 502, 200,
        // 200. The sixth request below still gets the sticky "[]", until clearScripts() restores
        // the server's own answers.
        m_server->script(u"GET"_s, u"v1/integrations"_s, ScriptedAnswer::reply(500, QJsonObject {}));
        m_server->script(u"GET"_s, u"v1/integrations"_s, ScriptedAnswer::reply(502, QJsonObject {}).repeated(2));
        m_server->script(u"GET"_s, u"v1/integrations"_s, ScriptedAnswer::reply(200, "[]").sticky());
        QList<int> statuses;
        for (int k = 0; k < 5; ++k)
            statuses.append(m_client->get(u"v1/integrations"_s).status);
        QCOMPARE(statuses, (QList<int> { 500, 502, 502, 200, 200 }));
        QCOMPARE(m_client->get(u"v1/integrations"_s).body, QByteArray("[]"));
        m_server->clearScripts();
        QVERIFY(!integrationsList().isEmpty());

        // A method that does not match leaves the route alone; a prefix covers every id.
        m_server->script(u"POST"_s, u"v1/me"_s, ScriptedAnswer::reply(418));
        QCOMPARE(m_client->get(u"v1/me"_s).status, 200);
        // An empty method matches both the GET and the POST below, and the trailing * stands for
        // the rest of the path. It has to be sticky to serve more than one request.
        m_server->script(u""_s, u"v1/connect/*"_s, ScriptedAnswer::reply(429).withRetryAfter("7").sticky());
        QCOMPARE(m_client->get(u"v1/connect/stripe/status"_s).status, 429);
        QCOMPARE(m_client->post(u"v1/connect/github"_s, {}).header("Retry-After"), QByteArray("7"));

        // A scripted answer stands in for the whole server, token check included.
        Client anonymous(m_server->baseUrl());
        // The client has no token and would get 401 from the server itself, so a 200 shows that
        // the script is looked up before the token is checked.
        m_server->script(u"GET"_s, u"v1/notifications/cursor"_s, ScriptedAnswer::reply(200, "{\"seq\":1}"));
        QCOMPARE(anonymous.get(u"v1/notifications/cursor"_s).status, 200);

        // A late own answer is computed when it is sent.
        m_server->script(u"GET"_s, u"v1/notifications/cursor"_s, ScriptedAnswer::delayed(200ms));
        QElapsedTimer clock;
        clock.start();
        const Reply late = m_client->get(u"v1/notifications/cursor"_s);
        QVERIFY(clock.elapsed() >= 200);
        QCOMPARE(late.status, 200);
        QVERIFY(late.object().contains(u"pollAfterSeconds"_s));
    }

    void droppedConnection()
    {
        m_server->script(u"GET"_s, u"v1/me"_s, ScriptedAnswer::dropConnection());
        // A plain socket shows what is really sent. The request is written by hand and carries no
        // token; the script applies all the same.
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, m_server->port());
        QVERIFY(socket.waitForConnected(5000));
        socket.write("GET /v1/me HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        // Can be set up after the write, because the disconnect is noticed when events are
        // processed, which first happens in wait().
        QSignalSpy closed(&socket, &QTcpSocket::disconnected);
        QVERIFY(closed.wait(5000));
        // Not even a status line may arrive before the connection closes.
        QCOMPARE(socket.readAll(), QByteArray());

        // Through a real HTTP client: the connection closes with no answer at all.
        m_server->script(u"GET"_s, u"v1/me"_s, ScriptedAnswer::dropConnection().withDelay(100ms).sticky());
        const Reply reply = m_client->get(u"v1/me"_s);
        QCOMPARE(reply.status, 0);
        QCOMPARE(reply.error, QNetworkReply::RemoteHostClosedError);
    }

    void recordsEveryRequest()
    {
        QSignalSpy received(m_server.get(), &DevServer::requestReceived);
        // Starts from an empty record, so the indexes below count the requests of this test alone.
        m_server->clearRequests();
        // An item without a value must be kept in the record with an empty text, not left out.
        // QString() compares equal to an empty string, so either form passes.
        m_client->get(u"v1/notifications?limit=50&since=120&integrationId="_s);
        // Holds an escaped space and a two-byte UTF-8 character: "x%20y%C3%A9" has to be recorded
        // as "x yé".
        m_client->get(
            u"v1/metrics/query?integrationId=i&metric=m&granularity=day&range=7d&series=0&p.a=1&p.b=x%20y%C3%A9"_s);
        // The answers to these requests are not looked at; a request is recorded whatever comes of
        // it.
        m_client->send("PATCH", u"v1/integrations/int_x"_s, R"({"label":" Spaced "})");
        QCOMPARE(received.count(), 3);
        const QList<bl::dev::RecordedRequest> all = m_server->requests();
        QCOMPARE(all.size(), 3);

        QCOMPARE(all.at(0).method, QByteArray("GET"));
        QCOMPARE(all.at(0).path, u"v1/notifications"_s);
        QCOMPARE(all.at(0).query,
            (QList<QPair<QString, QString>> {
                { u"limit"_s, u"50"_s }, { u"since"_s, u"120"_s }, { u"integrationId"_s, QString() } }));
        // Asked for in lower case, while the client wrote "Authorization": the recorded headers
        // are found without regard to case.
        QCOMPARE(all.at(0).header("authorization"), "Bearer " + m_token.toUtf8());
        QVERIFY(!all.at(0).hasHeader("Content-Type"));
        QVERIFY(all.at(0).body.isEmpty());

        QCOMPARE(all.at(1).queryValue(u"p.b"), std::optional(u"x yé"_s));
        // The items keep their order and p.a is the sixth, after integrationId, metric,
        // granularity, range and series, so its index is 5.
        QCOMPARE(all.at(1).query.at(5).first, u"p.a"_s);

        QCOMPARE(all.at(2).method, QByteArray("PATCH"));
        QCOMPARE(all.at(2).header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(all.at(2).json().value(u"label"_s).toString(), u" Spaced "_s);
        // With a method and a path, requests() returns the matching records only.
        QCOMPARE(m_server->requests(u"PATCH"_s, u"v1/integrations/int_x"_s).size(), 1);
    }

    void keepsTheLastThousandRequests()
    {
        m_server->clearRequests();
        // Three more than the record holds, numbered from 0 in n. The oldest three, 0 to 2, must
        // have been dropped, so the first one kept is 3 and the last is total - 1. With a limit of
        // 1000, that is 3 to 1002.
        const qsizetype total = DevServer::recordedLimit + 3;
        for (qsizetype k = 0; k < total; ++k)
            QCOMPARE(m_client->get(u"v1/notifications/cursor?n=%1"_s.arg(k)).status, 200);
        const QList<bl::dev::RecordedRequest> kept = m_server->requests();
        QCOMPARE(kept.size(), DevServer::recordedLimit);
        QCOMPARE(kept.first().queryValue(u"n"), std::optional(u"3"_s));
        QCOMPARE(kept.last().queryValue(u"n"), std::optional(QString::number(total - 1)));
    }

    void refusesWithoutValidToken_data()
    {
        // One row for each protected route. Ids such as x name no connection and some bodies are
        // incomplete, yet each row expects 401, so the token has to be checked before the path's
        // id or the body.
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        const QByteArray none;
        QTest::newRow("catalogue") << QByteArray("GET") << u"v1/connectors"_s << none;
        QTest::newRow("connect") << QByteArray("POST") << u"v1/connect/stripe"_s << QByteArray("{}");
        QTest::newRow("connect status") << QByteArray("GET") << u"v1/connect/stripe/status"_s << none;
        QTest::newRow("batch") << QByteArray("POST") << u"v1/metrics/batch"_s << QByteArray("{\"requests\":[]}");
        QTest::newRow("query") << QByteArray("GET") << u"v1/metrics/query?integrationId=i&metric=m&range=7d&series=0"_s
                               << none;
        QTest::newRow("integrations") << QByteArray("GET") << u"v1/integrations"_s << none;
        QTest::newRow("rename") << QByteArray("PATCH") << u"v1/integrations/x"_s << QByteArray("{\"label\":\"a\"}");
        QTest::newRow("remove") << QByteArray("DELETE") << u"v1/integrations/x"_s << none;
        QTest::newRow("me") << QByteArray("GET") << u"v1/me"_s << none;
        QTest::newRow("revoke") << QByteArray("POST") << u"v1/desktop/revoke"_s << QByteArray("{}");
        QTest::newRow("page") << QByteArray("GET") << u"v1/notifications?limit=50"_s << none;
        QTest::newRow("cursor") << QByteArray("GET") << u"v1/notifications/cursor"_s << none;
        QTest::newRow("read") << QByteArray("POST") << u"v1/notifications/read"_s << QByteArray("{\"upToSeq\":1}");
        QTest::newRow("settings") << QByteArray("GET") << u"v1/notifications/settings"_s << none;
        QTest::newRow("save settings") << QByteArray("PUT") << u"v1/notifications/settings"_s << QByteArray("{}");
    }

    void refusesWithoutValidToken()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        // An empty column stands for no body, so GET and DELETE are sent without a Content-Type.
        const auto body0 = body.isEmpty() ? std::nullopt : std::optional(body);
        // The macros return from this lambda, not from the test, so after a failure the remaining
        // clients are still tried. The failure itself is recorded and the test still fails.
        const auto refused = [&](Client& client) {
            const Reply reply = client.send(method, path, body0);
            QCOMPARE(reply.status, 401);
            QCOMPARE(reply.header("WWW-Authenticate"), QByteArray("Bearer"));
            Shape shape;
            shape.check(reply.json(), u"problem"_s, { { u"code"_s, J::String }, { u"message"_s, J::String } });
            VERIFY_SHAPE(shape);
        };
        Client anonymous(m_server->baseUrl());
        refused(anonymous);
        Client forged(m_server->baseUrl(), u"blt_forged"_s);
        refused(forged);
        // A revoked token is refused like one never issued.
        const QString token = m_server->issueToken();
        // Uses a token of its own, as the revoke route takes back the one it is called with. The
        // first request must succeed, or the refusal afterwards would not show that revoking did
        // it.
        Client revoked(m_server->baseUrl(), token);
        QCOMPARE(revoked.post(u"v1/desktop/revoke"_s, {}).object().value(u"ok"_s), QJsonValue(true));
        refused(revoked);
    }

    void updateFeedNeedsNoToken()
    {
        Client anonymous(m_server->baseUrl());
        // The same manifest is served under two paths, and both must answer without a token.
        for (const QString& path : { u"v1/updates/latest"_s, u"desktop/latest.json"_s }) {
            const Reply reply = anonymous.get(path);
            QCOMPARE(reply.status, 200);
            Shape shape;
            shape.manifest(reply.json(), path);
            VERIFY_SHAPE(shape);
        }
        const QJsonObject manifest = anonymous.get(u"v1/updates/latest"_s).object();
        // Takes just the path from the manifest's address and drops the leading slash, so the file
        // is fetched from the test server whatever host the address names.
        const Reply artifact = anonymous.get(QUrl(manifest.value(u"url"_s).toString()).path().mid(1));
        QCOMPARE(artifact.status, 200);
        // Size and digest have to describe the very bytes that are served, since an updater checks
        // its download against them. toHex() writes lower case, so the manifest must too.
        QCOMPARE(artifact.body.size(), manifest.value(u"size"_s).toInteger());
        QCOMPARE(QCryptographicHash::hash(artifact.body, QCryptographicHash::Sha256).toHex(),
            manifest.value(u"sha256"_s).toString().toLatin1());

        // Starts from the default release and changes a copy, so the fields not set here stay
        // filled in. setRelease() then swaps the release on the running server.
        bl::dev::Release newer = m_server->backend().defaultRelease();
        newer.version = u"9.8.7"_s;
        newer.build = 987;
        newer.filename = u"Brightledger-9.8.7.tar.gz"_s;
        newer.artifact = "another artifact";
        newer.withNotes = false;
        m_server->backend().setRelease(newer);
        const QJsonObject offered = anonymous.get(u"v1/updates/latest"_s).object();
        QCOMPARE(offered.value(u"build"_s).toInteger(), 987);
        // Without notes the key is left out, following the rule that absent optionals are not sent
        // as null.
        QVERIFY(!offered.contains(u"notes"_s));
        QCOMPARE(anonymous.get(u"downloads/Brightledger-9.8.7.tar.gz"_s).body, QByteArray("another artifact"));
        // Once a release is set, a download under another file name is not found.
        QCOMPARE(anonymous.get(u"downloads/Brightledger-0.1.0.tar.gz"_s).status, 404);

        // No release on offer is a normal state, answered with 404 under both paths.
        m_server->backend().setRelease(std::nullopt);
        QCOMPARE(anonymous.get(u"v1/updates/latest"_s).status, 404);
        QCOMPARE(anonymous.get(u"desktop/latest.json"_s).status, 404);
    }

    void signInApproveCallbackExchange()
    {
        Client browser(m_server->baseUrl());
        // 32 equal bytes encode to a verifier of 43 characters, the same on each run. The
        // challenge made from it is also 43 characters long.
        const QString verifier = base64url(QByteArray(32, 'v'));
        const QString challenge = challengeOf(verifier);
        const QString state = u"st-4_ZrQ"_s;
        const QString pageQuery = u"challenge="_s + challenge + u"&state="_s + state;

        const Reply page = browser.get(u"desktop/auth?"_s + pageQuery);
        QCOMPARE(page.status, 200);
        QVERIFY(page.header("Content-Type").startsWith("text/html"));
        QVERIFY(page.body.contains("Approve"));
        // The link stands in an HTML attribute, where & is written as &amp;, so the expected text
        // is escaped the same way. It must carry challenge and state on unchanged.
        QVERIFY(page.body.contains((u"/desktop/auth/approve?"_s + pageQuery).toUtf8().replace("&", "&amp;")));

        const Reply approved = browser.get(u"desktop/auth/approve?"_s + pageQuery);
        QCOMPARE(approved.status, 302);
        // The approval hands the code over in a redirect to the application's own scheme. The
        // state comes back unchanged, which lets the application match the answer to its request.
        const QUrl callback = QUrl::fromEncoded(approved.header("Location"));
        QCOMPARE(callback.scheme(), u"brightledger"_s);
        QCOMPARE(callback.host(), u"auth"_s);
        const QUrlQuery items(callback);
        QCOMPARE(items.queryItemValue(u"state"_s), state);
        const QString code = items.queryItemValue(u"code"_s);
        QVERIFY(!code.isEmpty());

        // A wrong proof key spends the code; a fresh approval then succeeds.
        const QJsonObject wrong { { u"code"_s, code }, { u"verifier"_s, verifier + u"x"_s },
            { u"label"_s, u"laptop"_s } };
        // The failed attempt uses the code up, so even the right verifier is refused with it
        // afterwards. This keeps a code from being tried with one verifier after another.
        QCOMPARE(browser.post(u"v1/desktop/token"_s, wrong).status, 400);
        QJsonObject right { { u"code"_s, code }, { u"verifier"_s, verifier }, { u"label"_s, u"laptop"_s } };
        const Reply spent = browser.post(u"v1/desktop/token"_s, right);
        QCOMPARE(spent.status, 400);
        QCOMPARE(spent.object().value(u"code"_s).toString(), u"invalid_grant"_s);

        // Approves directly on the server, without the two pages, and gives the same kind of
        // callback address. The code in it replaces the spent one.
        const QUrl second = m_server->approveSignIn(challenge, state);
        right.insert(u"code"_s, QUrlQuery(second).queryItemValue(u"code"_s));
        const Reply exchanged = browser.post(u"v1/desktop/token"_s, right);
        QCOMPARE(exchanged.status, 200);
        Shape shape;
        const QJsonObject token
            = shape.check(exchanged.json(), u"token"_s, { { u"token"_s, J::String }, { u"user"_s, J::Object } });
        shape.user(token.value(u"user"_s), u"token.user"_s);
        VERIFY_SHAPE(shape);

        Client signedIn(m_server->baseUrl(), token.value(u"token"_s).toString());
        // The user sent along with the token must be the same record that v1/me gives for that
        // token.
        QCOMPARE(signedIn.get(u"v1/me"_s).object().value(u"user"_s), token.value(u"user"_s));
        // A code is good for one exchange, also when that exchange succeeded.
        QCOMPARE(browser.post(u"v1/desktop/token"_s, right).status, 400);

        // A page without a proper S256 challenge or without a state is refused.
        QCOMPARE(browser.get(u"desktop/auth?challenge=abc&state=s"_s).status, 400);
        QCOMPARE(browser.get(u"desktop/auth?challenge="_s + challenge).status, 400);
        QCOMPARE(browser.get(u"desktop/auth/approve?challenge="_s + challenge + u"%3D&state=s"_s).status, 400);
    }

    void connectInTheBrowser()
    {
        // Follows the state through its steps: none before the start, pending once a link is given
        // out, connected after the approval. The application learns of the change by asking for
        // the status again.
        QCOMPARE(m_client->get(u"v1/connect/linear/status"_s).object().value(u"state"_s).toString(), u"none"_s);
        const Reply started = m_client->post(u"v1/connect/linear"_s, {});
        QCOMPARE(started.status, 200);
        Shape shape;
        const QJsonObject link = shape.check(started.json(), u"link"_s,
            { { u"url"_s, J::String }, { u"connectorId"_s, J::String }, { u"expiresIn"_s, J::Integer } });
        VERIFY_SHAPE(shape);
        QCOMPARE(link.value(u"connectorId"_s).toString(), u"linear"_s);
        const QUrl url(link.value(u"url"_s).toString());
        QCOMPARE(url.host(), u"127.0.0.1"_s);
        // Compares the whole object, so a pending state must not carry an integrationId or
        // anything else yet.
        QCOMPARE(m_client->get(u"v1/connect/linear/status"_s).object(), (QJsonObject { { u"state"_s, u"pending"_s } }));

        Client browser(m_server->baseUrl());
        // The page is opened without a token, as a browser would do; the link's path is all it has
        // to go by.
        const Reply page = browser.get(url.path().mid(1));
        QCOMPARE(page.status, 200);
        QVERIFY(page.body.contains("Connect Linear"));
        const Reply approved = browser.get(url.path().mid(1) + u"/approve"_s);
        QCOMPARE(approved.status, 302);
        const QUrl back = QUrl::fromEncoded(approved.header("Location"));
        QCOMPARE(back.scheme(), u"brightledger"_s);
        QCOMPARE(back.host(), u"connected"_s);

        const QJsonObject status = m_client->get(u"v1/connect/linear/status"_s).object();
        QCOMPARE(status.value(u"state"_s).toString(), u"connected"_s);
        const QString integrationId = status.value(u"integrationId"_s).toString();
        // The redirect and the status route must name the same new connection.
        QCOMPARE(QUrlQuery(back).queryItemValue(u"integrationId"_s), integrationId);
        bool listed = false;
        for (const QJsonValue& i : integrationsList())
            listed = listed || i.toObject().value(u"id"_s).toString() == integrationId;
        QVERIFY(listed);
        // The new connection has to appear in the catalogue as well as in the list of connections,
        // because the client reads it from both.
        bool inCatalogue = false;
        for (const QJsonValue& group : m_client->get(u"v1/connectors"_s).object().value(u"categories"_s).toArray()) {
            for (const QJsonValue& entry : group.toObject().value(u"connectors"_s).toArray()) {
                for (const QJsonValue& c : entry.toObject().value(u"connections"_s).toArray())
                    inCatalogue = inCatalogue || c.toObject().value(u"id"_s).toString() == integrationId;
            }
        }
        QVERIFY(inCatalogue);

        // An app can be in the catalogue and still not be connectable; that has a code of its own,
        // unlike an app that does not exist, which is a 404. The last line sends a JSON body
        // without naming its type.
        QCOMPARE(m_client->post(u"v1/connect/meta-ads"_s, {}).object().value(u"code"_s).toString(), u"coming_soon"_s);
        QCOMPARE(m_client->post(u"v1/connect/nothing"_s, {}).status, 404);
        QCOMPARE(m_client->send("POST", u"v1/connect/stripe"_s, "{}", "").status, 415);
    }

    void renameAndRemoveConnections()
    {
        const QString id = integrationsList().first().toObject().value(u"id"_s).toString();
        // The label is stored as sent, with its spaces; the server does not trim it. A label that
        // is not a string is refused below.
        const Reply renamed = m_client->send("PATCH", u"v1/integrations/"_s + id, R"({"label":"  Shop EU "})");
        QCOMPARE(renamed.status, 200);
        Shape shape;
        shape.integration(renamed.json(), u"renamed"_s);
        VERIFY_SHAPE(shape);
        QCOMPARE(renamed.object().value(u"label"_s).toString(), u"  Shop EU "_s);
        QCOMPARE(m_client->send("PATCH", u"v1/integrations/"_s + id, R"({"label":3})").status, 400);

        const Reply removed = m_client->send("DELETE", u"v1/integrations/"_s + id);
        QCOMPARE(removed.object(), (QJsonObject { { u"ok"_s, true } }));
        // Removing is not repeatable without notice: the second attempt finds nothing and says so.
        QCOMPARE(m_client->send("DELETE", u"v1/integrations/"_s + id).status, 404);
        // Removing a connection takes its alert subscriptions with it. toArray() returns by value,
        // so the loop keeps its array alive although the reply it came from is already gone.
        for (const QJsonValue& s :
            m_client->get(u"v1/notifications/settings"_s).object().value(u"subscriptions"_s).toArray())
            QVERIFY(s.toObject().value(u"integrationId"_s).toString() != id);
        const QJsonObject result
            = m_client
                  ->post(u"v1/metrics/batch"_s,
                      QJsonObject { { u"requests"_s, QJsonArray { query(id, u"revenue"_s, u"7d"_s, false) } } })
                  .object()
                  .value(u"results"_s)
                  .toArray()
                  .first()
                  .toObject();
        // Queries for the removed connection fail as for an id that never existed.
        QCOMPARE(result.value(u"code"_s).toString(), u"not_found"_s);
    }

    void notificationFeedPages()
    {
        const QJsonObject cursor = m_client->get(u"v1/notifications/cursor"_s).object();
        Shape shape;
        shape.check(cursor, u"cursor"_s,
            { { u"seq"_s, J::Integer }, { u"unread"_s, J::Integer }, { u"pollAfterSeconds"_s, J::Integer } });
        const qint64 newest = cursor.value(u"seq"_s).toInteger();
        // More than 50 alerts are needed so that a page of 50 cannot hold them all and the paging
        // below has something to do.
        QVERIFY(newest > 50);

        // A first poll from 0 gets the newest 50, newest first, and says it is truncated.
        const QJsonObject first = m_client->get(u"v1/notifications?limit=50&since=0"_s).object();
        shape.page(first, u"first"_s);
        VERIFY_SHAPE(shape);
        const QJsonArray items = first.value(u"items"_s).toArray();
        QCOMPARE(items.size(), 50);
        QCOMPARE(items.first().toObject().value(u"seq"_s).toInteger(), newest);
        QCOMPARE(first.value(u"seq"_s).toInteger(), newest);
        // Sequence numbers have no gaps, so 50 alerts down from the newest end at newest - 49.
        // With 60 alerts the page runs from 60 to 11.
        QCOMPARE(first.value(u"oldestSeq"_s).toInteger(), newest - 49);
        QVERIFY(first.value(u"truncated"_s).toBool());
        QVERIFY(first.value(u"hasMore"_s).toBool());
        QCOMPARE(first.value(u"unread"_s), cursor.value(u"unread"_s));

        // Loading earlier alerts pages down to the first.
        const QJsonObject older = m_client->get(u"v1/notifications?limit=50&before=%1"_s.arg(newest - 49)).object();
        QCOMPARE(older.value(u"items"_s).toArray().size(), newest - 50);
        QVERIFY(!older.value(u"hasMore"_s).toBool());
        QVERIFY(!older.value(u"truncated"_s).toBool());

        // Nothing new since the newest: an empty page without an oldest sequence number.
        const QJsonObject empty = m_client->get(u"v1/notifications?limit=50&since=%1"_s.arg(newest)).object();
        QVERIFY(empty.value(u"items"_s).toArray().isEmpty());
        QVERIFY(!empty.contains(u"oldestSeq"_s));

        // A new alert moves the cursor and comes alone with the next page.
        const qint64 added = m_server->backend().addAlert();
        QCOMPARE(added, newest + 1);
        QCOMPARE(m_client->get(u"v1/notifications/cursor"_s).object().value(u"seq"_s).toInteger(), added);
        const QJsonObject fresh = m_client->get(u"v1/notifications?limit=50&since=%1"_s.arg(newest)).object();
        QCOMPARE(fresh.value(u"items"_s).toArray().size(), 1);
        QVERIFY(!fresh.value(u"truncated"_s).toBool());
        QCOMPARE(fresh.value(u"items"_s).toArray().first().toObject().value(u"read"_s), QJsonValue(false));

        // Only one connection's alerts.
        const QString integrationId = items.first().toObject().value(u"integrationId"_s).toString();
        // Takes the id from an alert already seen, and a limit of 200 to get more than one page's
        // worth.
        for (const QJsonValue& a : m_client->get(u"v1/notifications?limit=200&integrationId="_s + integrationId)
                                       .object()
                                       .value(u"items"_s)
                                       .toArray())
            QCOMPARE(a.toObject().value(u"integrationId"_s).toString(), integrationId);

        // Marking read, up to a sequence number or by ids.
        const Reply byIds = m_client->post(u"v1/notifications/read"_s,
            QJsonObject {
                { u"ids"_s, QJsonArray { fresh.value(u"items"_s).toArray().first().toObject().value(u"id"_s) } } });
        QCOMPARE(byIds.status, 200);
        const qint64 afterIds = byIds.object().value(u"unread"_s).toInteger();
        // The new alert raised the unread count by one, and marking just that one read brings it
        // back to what the cursor said at the start.
        QCOMPARE(afterIds, cursor.value(u"unread"_s).toInteger());
        // Marks everything up to and including the newest alert, so none is left unread.
        const Reply all = m_client->post(u"v1/notifications/read"_s, QJsonObject { { u"upToSeq"_s, added } });
        QCOMPARE(all.object(), (QJsonObject { { u"unread"_s, 0 } }));
        // The two ways of naming alerts exclude each other, and one of them must be given; both
        // and neither are refused.
        QCOMPARE(
            m_client->post(u"v1/notifications/read"_s, QJsonObject { { u"upToSeq"_s, 1 }, { u"ids"_s, QJsonArray {} } })
                .status,
            400);
        QCOMPARE(m_client->post(u"v1/notifications/read"_s, QJsonObject {}).status, 400);
        QCOMPARE(m_client->get(u"v1/notifications?limit=many"_s).status, 400);
    }

    void notificationSettingsRoundTrip()
    {
        QJsonObject settings = m_client->get(u"v1/notifications/settings"_s).object();
        Shape shape;
        shape.settings(settings, u"settings"_s);
        VERIFY_SHAPE(shape);
        QVERIFY(!settings.value(u"subscriptions"_s).toArray().isEmpty());
        const qint64 revision = settings.value(u"revision"_s).toInteger();

        settings.insert(u"enabled"_s, false);
        settings.insert(u"quietFromMinute"_s, 1320);
        settings.insert(u"quietToMinute"_s, 480);
        QJsonArray subscriptions = settings.value(u"subscriptions"_s).toArray();
        QJsonObject first = subscriptions.first().toObject();
        // Flips the value instead of setting it, so the save is a real change whatever the seed
        // produced.
        first.insert(u"enabled"_s, !first.value(u"enabled"_s).toBool());
        first.insert(u"params"_s, QJsonObject { { u"b"_s, u"2"_s }, { u"a"_s, u"1"_s } });
        // QJsonArray hands out copies, so the changed subscription has to be put back into the
        // array, and the array back into the settings.
        subscriptions.replace(0, first);
        settings.insert(u"subscriptions"_s, subscriptions);
        const Reply saved = m_client->put(u"v1/notifications/settings"_s, settings);
        QCOMPARE(saved.status, 200);
        QJsonObject expected = settings;
        // The server replies with what it stored. Everything must come back as sent except
        // revision, which goes up by one with the save; reading the settings again must give the
        // same.
        expected.insert(u"revision"_s, revision + 1);
        QCOMPARE(saved.object(), expected);
        QCOMPARE(m_client->get(u"v1/notifications/settings"_s).object(), expected);

        // Without quiet hours the keys are left out, not sent as null.
        expected.remove(u"quietFromMinute"_s);
        expected.remove(u"quietToMinute"_s);
        const QJsonObject cleared = m_client->put(u"v1/notifications/settings"_s, expected).object();
        QVERIFY(!cleared.contains(u"quietFromMinute"_s));
        QVERIFY(!cleared.contains(u"quietToMinute"_s));

        // One bad subscription fails the whole body.
        first.remove(u"params"_s);
        subscriptions.replace(0, first);
        expected.insert(u"subscriptions"_s, subscriptions);
        QCOMPARE(m_client->put(u"v1/notifications/settings"_s, expected).status, 400);
    }

    void unknownRoutesAndMethods()
    {
        // An unknown path with a valid token is a 404, while a known path with the wrong method is
        // a 405 that names the allowed one in its Allow header.
        const Reply missing = m_client->get(u"v1/nothing"_s);
        QCOMPARE(missing.status, 404);
        QCOMPARE(missing.object().value(u"code"_s).toString(), u"not_found"_s);
        const Reply wrongMethod = m_client->send("DELETE", u"v1/me"_s);
        QCOMPARE(wrongMethod.status, 405);
        QCOMPARE(wrongMethod.header("Allow"), QByteArray("GET"));
    }

    void executableServesOnAFreePort()
    {
        QProcess server;
        // The path of the built program comes from the build as a string literal, which
        // QStringLiteral requires.
        server.setProgram(QStringLiteral(BL_DEVSERVER_EXECUTABLE));
        server.setArguments({ u"--port"_s, u"0"_s, u"--seed"_s, u"3"_s, u"--quiet"_s });
        server.start();
        QVERIFY(server.waitForStarted(10000));
        QByteArray out;
        // Output may arrive in pieces, so this reads until the first line is complete.
        // waitForReadyRead() returns false on a timeout or when the process ends, which stops the
        // loop and leaves the match below to fail with what was printed.
        while (!out.contains('\n') && server.waitForReadyRead(10000))
            out += server.readAllStandardOutput();
        // The chosen port is known from this line alone, since port 0 was asked for. The first
        // group is the base address with its closing slash, the second the port. The line must
        // appear even with --quiet.
        const QRegularExpressionMatch url
            = QRegularExpression(u"listening on (http://127\\.0\\.0\\.1:(\\d+)/)"_s).match(QString::fromUtf8(out));
        QVERIFY2(url.hasMatch(), out.constData());
        QVERIFY(url.captured(2).toInt() > 0);

        // A separate process cannot be steered through C++ calls, so its tokens, scripts and
        // recorded requests are reached over __dev routes. This client has no token, so these
        // routes must answer without one.
        Client control(QUrl(url.captured(1)));
        const QString token = control.post(u"__dev/token"_s, {}).object().value(u"token"_s).toString();
        QVERIFY(!token.isEmpty());
        Client client(QUrl(url.captured(1)), token);
        QCOMPARE(client.get(u"v1/me"_s).status, 200);
        QCOMPARE(control
                     .post(u"__dev/script"_s,
                         QJsonObject { { u"method"_s, u"GET"_s }, { u"path"_s, u"v1/me"_s }, { u"status"_s, 429 },
                             { u"retryAfter"_s, u"30"_s } })
                     .status,
            200);
        const Reply limited = client.get(u"v1/me"_s);
        QCOMPARE(limited.status, 429);
        QCOMPARE(limited.header("Retry-After"), QByteArray("30"));
        const QJsonArray seen = control.get(u"__dev/requests"_s).json().toArray();
        // The two v1/me requests are the only ones recorded; the calls to the __dev routes are
        // left out, or the count would be higher.
        QCOMPARE(seen.size(), 2);
        QCOMPARE(seen.at(1).toObject().value(u"path"_s).toString(), u"v1/me"_s);

        // Asks the process to end and waits for it. If a check above fails first, the QProcess
        // destructor kills the process, so none is left running.
        server.terminate();
        QVERIFY(server.waitForFinished(10000));
    }
};

// Provides main() with a QCoreApplication, which the event loops and network classes need, and
// without a GUI. The generated file included below is necessary because the Q_OBJECT class is
// defined in a source file rather than a header.
QTEST_GUILESS_MAIN(TestDevServer)
#include "tst_devserver.moc"
