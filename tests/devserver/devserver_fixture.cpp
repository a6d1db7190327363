/*
 * Runs a development server for the tests, sends it HTTP requests and checks the shape of the JSON
 * that comes back. Client sends one request at a time, waits for it and returns a plain Reply.
 * Shape walks a JSON value and appends each mismatch to its problems list with the path where it
 * occurred, so one run can report many faults instead of stopping at the first. startServer() has
 * to come before any use of the client, which it creates with a freshly issued token.
 */
#include "devserver_fixture.h"

#include <QEventLoop>
#include <QJsonDocument>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace bl::test {

// Header names in HTTP ignore case, so the comparison does too. The first match wins, and an
// absent header gives the same empty result as one with an empty value.
QByteArray Reply::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

// A body that is not valid JSON parses to a null document and comes back as an empty array, the
// same as a real []. Check the status or the raw body where the difference matters.
QJsonValue Reply::json() const
{
    const QJsonDocument document = QJsonDocument::fromJson(body);
    return document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array());
}

// Gives an empty object when the body is an array or not JSON at all.
QJsonObject Reply::object() const { return QJsonDocument::fromJson(body).object(); }

// Sends one request and blocks until it ends, so tests can be written as straight-line code. A
// missing body and an empty one both send no bytes, but only a present body gets a Content-Type.
Reply Client::send(
    const QByteArray& method, const QString& path, const std::optional<QByteArray>& body, const QByteArray& contentType)
{
    // The path is resolved as a URL reference: "v1/integrations" is taken relative to the base,
    // while a leading slash would replace the path of the base.
    QNetworkRequest request(m_base.resolved(QUrl(path)));
    // Redirects are handed back instead of followed, so a test can look at the 3xx status and its
    // headers.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // Aborts a stalled transfer after 10000 ms. The abort still emits finished, which ends the
    // loop below, so a silent server cannot hang the test.
    request.setTransferTimeout(10000);
    // An empty token sends no Authorization header at all, which is how a request without
    // credentials is made.
    if (!m_token.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + m_token.toUtf8());
    if (body && !contentType.isEmpty())
        request.setRawHeader("Content-Type", contentType);
    QNetworkReply* reply = m_nam.sendCustomRequest(request, method, body.value_or(QByteArray()));
    // The nested loop keeps this thread handling events while it waits for the reply, and finished
    // ends it.
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    Reply out;
    // Without an HTTP response, as after a refused connection, the attribute is invalid and the
    // status becomes 0. The error field then tells what happened.
    out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    out.error = reply->error();
    out.body = reply->readAll();
    out.headers = reply->rawHeaderPairs();
    // The fields are copied out first, because the reply is destroyed once control returns to an
    // event loop.
    reply->deleteLater();
    return out;
}

Reply Client::post(const QString& path, const QJsonObject& body)
{
    return send("POST", path, QJsonDocument(body).toJson(QJsonDocument::Compact));
}

Reply Client::put(const QString& path, const QJsonObject& body)
{
    return send("PUT", path, QJsonDocument(body).toJson(QJsonDocument::Compact));
}

// Checks one level of an object and returns it, so the caller can go on into nested values.
// Something that is not an object gives one problem and an empty object, which lets the caller
// continue without a special case. Keys that are not listed pass without a problem, and result()
// depends on that.
QJsonObject Shape::check(const QJsonValue& value, const QString& where, std::initializer_list<Key> keys)
{
    if (!value.isObject()) {
        problems.append(where + u": not an object"_s);
        return {};
    }
    const QJsonObject object = value.toObject();
    for (const Key& key : keys) {
        // An absent key reads as undefined, which is distinct from null. Only a required key may
        // not be absent, while null is reported for optional keys as well.
        const QJsonValue v = object.value(key.name);
        const QString at = where + u'.' + key.name;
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
    return object;
}

void Shape::time(const QJsonValue& value, const QString& where)
{
    // Demands exactly three digits of milliseconds and a Z: 2024-01-02T03:04:05.678Z matches, the
    // same time without .678 does not. A missing value or a non-string reads as empty text and is
    // reported.
    static const QRegularExpression form(u"^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z$"_s);
    if (!form.match(value.toString()).hasMatch())
        problems.append(where + u": not an ISO 8601 time: "_s + value.toString());
}

// An absent value reads as an empty string and is reported as unexpected, so callers must test an
// optional key with contains() first.
void Shape::oneOf(const QJsonValue& value, const QStringList& allowed, const QString& where)
{
    if (!allowed.contains(value.toString()))
        problems.append(where + u": unexpected "_s + value.toString());
}

// A value that is no array reads as an empty one and adds nothing here. The type itself is covered
// by check(), so an absent optional list needs no guard.
void Shape::strings(const QJsonValue& value, const QString& where)
{
    for (const QJsonValue& item : value.toArray()) {
        if (!item.isString())
            problems.append(where + u": holds a non-string"_s);
    }
}

bool Shape::hasType(const QJsonValue& v, J type)
{
    switch (type) {
    case J::String:
        return v.isString();
    case J::Integer:
        // JSON has one number type, so an integer is recognised by its value. toInteger() gives 0
        // for a number that is not whole: 1.5 compares with 0 and fails, while 3.0 compares with 3
        // and passes.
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
    // Reached only for a value outside the cases above, each of which returns.
    return false;
}

// Checks one input field. Both the fields of an entry and the params of a metric have this shape,
// so a change here affects both.
void Shape::field(const QJsonValue& value, const QString& where)
{
    const QJsonObject f = check(value, where,
        { { u"key"_s, J::String }, { u"label"_s, J::String }, { u"type"_s, J::String }, { u"required"_s, J::Boolean },
            opt(u"placeholder"_s, J::String), opt(u"help"_s, J::String), opt(u"pattern"_s, J::String),
            opt(u"options"_s, J::Array), opt(u"default"_s, J::String) });
    // Absent options give an empty array, so the loop simply does not run.
    const QJsonArray options = f.value(u"options"_s).toArray();
    for (qsizetype k = 0; k < options.size(); ++k) {
        check(
            options.at(k), where + u".options[%1]"_s.arg(k), { { u"value"_s, J::String }, { u"label"_s, J::String } });
    }
}

// Checks one catalogue entry and everything nested in it. The path grows on the way down: starting
// from "x", a bad option is reported as x.fields[2].options[0].label: missing.
void Shape::entry(const QJsonValue& value, const QString& where)
{
    const QJsonObject e = check(value, where,
        { { u"id"_s, J::String }, { u"name"_s, J::String }, { u"category"_s, J::String }, { u"tagline"_s, J::String },
            { u"docsUrl"_s, J::String }, opt(u"dashboardUrl"_s, J::String), { u"accentColor"_s, J::String },
            opt(u"keywords"_s, J::Array), { u"authMode"_s, J::String }, opt(u"oauth"_s, J::Object),
            { u"fields"_s, J::Array }, { u"metrics"_s, J::Array }, opt(u"notifications"_s, J::Array),
            { u"status"_s, J::String }, { u"minAppVersion"_s, J::String }, { u"connections"_s, J::Array },
            opt(u"customIcon"_s, J::Object), opt(u"customIconFile"_s, J::String) });
    strings(e.value(u"keywords"_s), where + u".keywords"_s);
    // The guard is needed because check() reports an undefined value as "not an object", which
    // would turn an absent optional into a problem.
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
    // An empty array has the right type and passes check(), so the rule that an entry offers at
    // least one metric needs its own test. A missing list is reported here a second time.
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
        // Kind and severity come from closed lists, so a value newly sent by the server has to be
        // added here too.
        oneOf(d.value(u"kind"_s), { u"event"_s, u"threshold"_s }, at + u".kind"_s);
        oneOf(d.value(u"severity"_s), { u"info"_s, u"success"_s, u"warning"_s }, at + u".severity"_s);
    }
    const QJsonArray connections = e.value(u"connections"_s).toArray();
    for (qsizetype k = 0; k < connections.size(); ++k) {
        check(connections.at(k), where + u".connections[%1]"_s.arg(k),
            { { u"id"_s, J::String }, { u"label"_s, J::String }, { u"status"_s, J::String } });
    }
}

// Checks one metric description. The unit and each granularity must come from fixed lists, and the
// parameters are checked as input fields.
void Shape::metricDescriptor(const QJsonValue& value, const QString& where)
{
    const QJsonObject m = check(value, where,
        { { u"id"_s, J::String }, { u"label"_s, J::String }, { u"shortLabel"_s, J::String }, { u"unit"_s, J::String },
            { u"granularities"_s, J::Array }, { u"supportsSeries"_s, J::Boolean }, { u"supportsCompare"_s, J::Boolean },
            opt(u"keywords"_s, J::Array), opt(u"help"_s, J::String), opt(u"params"_s, J::Array),
            { u"methodology"_s, J::String }, opt(u"linkTemplate"_s, J::String), opt(u"isList"_s, J::Boolean) });
    oneOf(m.value(u"unit"_s), { u"currency"_s, u"count"_s, u"ratio"_s, u"duration"_s, u"bytes"_s }, where + u".unit"_s);
    // The path carries no index here, but the message quotes the offending value, which is enough
    // to find it.
    for (const QJsonValue& g : m.value(u"granularities"_s).toArray())
        oneOf(g, { u"hour"_s, u"day"_s, u"week"_s, u"month"_s }, where + u".granularities"_s);
    const QJsonArray params = m.value(u"params"_s).toArray();
    for (qsizetype k = 0; k < params.size(); ++k)
        field(params.at(k), where + u".params[%1]"_s.arg(k));
}

void Shape::integration(const QJsonValue& value, const QString& where)
{
    const QJsonObject i = check(value, where,
        { { u"id"_s, J::String }, { u"provider"_s, J::String }, { u"label"_s, J::String }, { u"status"_s, J::String },
            { u"credentialHint"_s, J::String }, opt(u"accountLabel"_s, J::String), opt(u"accountCurrency"_s, J::String),
            { u"enabledMetrics"_s, J::Array }, { u"availableMetrics"_s, J::Array }, opt(u"lastSyncedAt"_s, J::String),
            opt(u"lastErrorAt"_s, J::String), opt(u"lastErrorCode"_s, J::String), { u"createdAt"_s, J::String } });
    // check() has only established that these are arrays, so their items still have to be looked
    // at.
    strings(i.value(u"enabledMetrics"_s), where + u".enabledMetrics"_s);
    strings(i.value(u"availableMetrics"_s), where + u".availableMetrics"_s);
    time(i.value(u"createdAt"_s), where + u".createdAt"_s);
}

void Shape::user(const QJsonValue& value, const QString& where)
{
    const QJsonObject u = check(value, where,
        { { u"id"_s, J::String }, opt(u"name"_s, J::String), { u"email"_s, J::String }, opt(u"image"_s, J::String),
            { u"timezone"_s, J::String }, { u"preferredCurrency"_s, J::String }, { u"createdAt"_s, J::String } });
    // The creation time is required, so it can be checked without a guard. If it is missing, it is
    // reported by both check() and time().
    time(u.value(u"createdAt"_s), where + u".createdAt"_s);
}

// The ok flag decides the shape: true puts the data under "series", false puts the error fields
// beside ok in the same object.
void Shape::result(const QJsonValue& value, const QString& where)
{
    const QJsonObject r = check(value, where, { { u"ok"_s, J::Boolean } });
    // A missing ok reads as false, so such a value is also judged as a failure and reported for
    // the error fields it lacks.
    if (r.value(u"ok"_s).toBool()) {
        series(r.value(u"series"_s), where + u".series"_s);
        return;
    }
    // Checks the same object a second time with other keys. This works because check() does not
    // complain about keys outside its list, such as ok.
    const QJsonObject f = check(value, where,
        { opt(u"integrationId"_s, J::String), { u"metric"_s, J::String }, { u"code"_s, J::String },
            { u"message"_s, J::String }, opt(u"retryAfterSeconds"_s, J::Integer) });
    oneOf(f.value(u"code"_s),
        { u"auth_failed"_s, u"rate_limited"_s, u"provider_down"_s, u"unsupported"_s, u"not_found"_s, u"stale"_s,
            u"unknown"_s },
        where + u".code"_s);
}

// Checks one metric series. If the value is not an object at all, six problems follow: that one,
// the granularity, the range and the three times, since the empty object fails each of them.
void Shape::series(const QJsonValue& value, const QString& where)
{
    const QJsonObject s = check(value, where,
        { opt(u"integrationId"_s, J::String), { u"metric"_s, J::String }, { u"unit"_s, J::String },
            opt(u"currency"_s, J::String), { u"value"_s, J::Number }, opt(u"previousValue"_s, J::Number),
            opt(u"delta"_s, J::Object), { u"points"_s, J::Array }, { u"granularity"_s, J::String },
            { u"range"_s, J::String }, { u"from"_s, J::String }, { u"to"_s, J::String }, opt(u"format"_s, J::Object),
            { u"generatedAt"_s, J::String }, { u"stale"_s, J::Boolean }, opt(u"items"_s, J::Array) });
    oneOf(s.value(u"granularity"_s), { u"hour"_s, u"day"_s, u"week"_s, u"month"_s }, where + u".granularity"_s);
    oneOf(s.value(u"range"_s), { u"24h"_s, u"7d"_s, u"30d"_s, u"90d"_s, u"12m"_s }, where + u".range"_s);
    for (const QString& key : { u"from"_s, u"to"_s, u"generatedAt"_s })
        time(s.value(key), where + u'.' + key);
    // Delta is optional, but once it is there its absolute value is required and only percent may
    // be absent.
    if (s.contains(u"delta"_s))
        check(s.value(u"delta"_s), where + u".delta"_s, { { u"absolute"_s, J::Number }, opt(u"percent"_s, J::Number) });
    // All four keys are required when a format is present, so the server has to send prefix and
    // suffix even if they are empty.
    if (s.contains(u"format"_s)) {
        check(s.value(u"format"_s), where + u".format"_s,
            { { u"decimals"_s, J::Integer }, { u"compact"_s, J::Boolean }, { u"prefix"_s, J::String },
                { u"suffix"_s, J::String } });
    }
    const QJsonArray points = s.value(u"points"_s).toArray();
    for (qsizetype k = 0; k < points.size(); ++k) {
        const QJsonObject p
            = check(points.at(k), where + u".points[%1]"_s.arg(k), { { u"t"_s, J::String }, { u"v"_s, J::Number } });
        // The index goes into the path, so one bad time in a long list of points can be found.
        time(p.value(u"t"_s), where + u".points[%1].t"_s.arg(k));
    }
    const QJsonArray items = s.value(u"items"_s).toArray();
    for (qsizetype k = 0; k < items.size(); ++k) {
        const QString at = where + u".items[%1]"_s.arg(k);
        const QJsonObject i = check(items.at(k), at,
            { { u"id"_s, J::String }, { u"t"_s, J::String }, { u"label"_s, J::String }, opt(u"detail"_s, J::String),
                opt(u"amount"_s, J::Number), opt(u"currency"_s, J::String), opt(u"status"_s, J::String),
                opt(u"state"_s, J::String) });
        // An absent state would read as an empty string and fail the list, so it is tested only
        // when present.
        if (i.contains(u"state"_s)) {
            oneOf(i.value(u"state"_s), { u"succeeded"_s, u"failed"_s, u"running"_s, u"neutral"_s, u"unknown"_s },
                at + u".state"_s);
        }
    }
}

// Checks one alert. The amount must be a whole number here, while the amount of a series item may
// have a fraction.
void Shape::alert(const QJsonValue& value, const QString& where)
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

// Checks one page of alerts: its counters first, then each alert through alert(), then the totals
// per connection.
void Shape::page(const QJsonValue& value, const QString& where)
{
    const QJsonObject p = check(value, where,
        { { u"seq"_s, J::Integer }, { u"unread"_s, J::Integer }, { u"items"_s, J::Array },
            { u"connections"_s, J::Array }, { u"hasMore"_s, J::Boolean }, opt(u"oldestSeq"_s, J::Integer),
            { u"truncated"_s, J::Boolean }, { u"pollAfterSeconds"_s, J::Integer } });
    const QJsonArray items = p.value(u"items"_s).toArray();
    for (qsizetype k = 0; k < items.size(); ++k)
        alert(items.at(k), where + u".items[%1]"_s.arg(k));
    const QJsonArray connections = p.value(u"connections"_s).toArray();
    for (qsizetype k = 0; k < connections.size(); ++k) {
        // integrationId may be absent here, whereas provider, label and both counts are required
        // for each connection.
        check(connections.at(k), where + u".connections[%1]"_s.arg(k),
            { opt(u"integrationId"_s, J::String), { u"provider"_s, J::String }, { u"label"_s, J::String },
                { u"unread"_s, J::Integer }, { u"total"_s, J::Integer } });
    }
}

// Checks the notification settings. The two quiet-time limits are optional independently, so one
// without the other passes.
void Shape::settings(const QJsonValue& value, const QString& where)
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
        // Iterating a QJsonObject this way yields values without their keys, so the message names
        // params as a whole.
        for (const QJsonValue& v : sub.value(u"params"_s).toObject()) {
            if (!v.isString())
                problems.append(at + u".params: holds a non-string"_s);
        }
        // The threshold is optional, but when present it needs a metric, a comparator and a number
        // together.
        if (sub.contains(u"threshold"_s)) {
            check(sub.value(u"threshold"_s), at + u".threshold"_s,
                { { u"metric"_s, J::String }, { u"comparator"_s, J::String }, { u"value"_s, J::Number } });
        }
    }
}

// Checks a release description. Beyond the types, the address must parse and the checksum must
// have the right form.
void Shape::manifest(const QJsonValue& value, const QString& where)
{
    const QJsonObject m = check(value, where,
        { { u"version"_s, J::String }, { u"build"_s, J::Integer }, { u"tag"_s, J::String },
            { u"publishedAt"_s, J::String }, { u"platform"_s, J::String }, { u"minimumSystemVersion"_s, J::String },
            { u"filename"_s, J::String }, { u"url"_s, J::String }, { u"size"_s, J::Integer },
            { u"sha256"_s, J::String }, opt(u"notes"_s, J::String), { u"mandatory"_s, J::Boolean } });
    // Strict mode refuses text that the default mode would repair, such as a bare blank. A missing
    // url reads as empty text, which is not valid either.
    if (!QUrl(m.value(u"url"_s).toString(), QUrl::StrictMode).isValid())
        problems.append(where + u".url: not a URL"_s);
    // SHA-256 has 32 bytes, written as two hexadecimal digits each, hence 64. Both letter cases
    // are accepted.
    if (!QRegularExpression(u"^[0-9a-fA-F]{64}$"_s).match(m.value(u"sha256"_s).toString()).hasMatch())
        problems.append(where + u".sha256: not a SHA-256 in hexadecimal"_s);
}

// Brings up server, token and client in that order, since the client needs both the address and
// the token. A failed QVERIFY returns from this function only, so the steps after it are skipped.
void DevServerFixture::startServer()
{
    m_server = std::make_unique<bl::dev::DevServer>(bl::dev::DevServerOptions { 1, kAnchor });
    // Port 0 leaves the choice of a free port open, so test runs do not compete for a fixed one.
    // The next check makes sure a real port was assigned before the address is used.
    QVERIFY(m_server->listen(0));
    QVERIFY(m_server->port() != 0);
    m_token = m_server->issueToken();
    m_client = std::make_unique<Client>(m_server->baseUrl(), m_token);
}

// Releases in the reverse order of creation, so the client is gone before the server it talks to.
// Resetting an empty pointer does nothing, so a second call or one after a failed start is
// harmless.
void DevServerFixture::stopServer()
{
    m_client.reset();
    m_server.reset();
}

// Needs a client from startServer(). A reply that holds an object instead of a list, or no JSON,
// gives an empty array.
QJsonArray DevServerFixture::integrationsList() { return m_client->get(u"v1/integrations"_s).json().toArray(); }

} // namespace bl::test
