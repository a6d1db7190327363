#include "devserver/dev_backend.h"

#include "base/json.h"
#include "devserver/catalogue.h"
#include "devserver/seeded.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

#include <algorithm>
#include <cmath>

#include <sys/utsname.h>

using namespace Qt::StringLiterals;

namespace bl::dev {

namespace {

    const QStringList kCompanies = { u"Acme Inc"_s, u"Globex"_s, u"Initech"_s, u"Umbrella Labs"_s, u"Hooli"_s,
        u"Vandelay Industries"_s, u"Soylent Co"_s, u"Stark Studio"_s, u"Wayne Works"_s, u"Tyrell Systems"_s,
        u"Cyberdyne"_s, u"Pied Piper"_s };
    const QStringList kPeople = { u"Ada Lovelace"_s, u"Grace Hopper"_s, u"Alan Turing"_s, u"Katherine Johnson"_s,
        u"Edsger Dijkstra"_s, u"Barbara Liskov"_s, u"Donald Knuth"_s, u"Margaret Hamilton"_s, u"Radia Perlman"_s,
        u"Ken Thompson"_s, u"Frances Allen"_s, u"John Backus"_s };
    const QStringList kTimezones
        = { u"Europe/Berlin"_s, u"America/New_York"_s, u"Europe/London"_s, u"Asia/Tokyo"_s, u"America/Los_Angeles"_s };
    const QStringList kCurrencies = { u"USD"_s, u"USD"_s, u"EUR"_s, u"GBP"_s };

    constexpr qint64 kLinkLifetimeSeconds = 600;
    constexpr qint64 kCodeLifetimeSeconds = 600;
    constexpr qsizetype kBatchLimit = 12;

    QString hexId(const QString& prefix, quint64 value, int digits = 12)
    {
        const quint64 masked = digits >= 16 ? value : (value & ((quint64(1) << (digits * 4)) - 1));
        return prefix + QString::number(masked, 16).rightJustified(digits, u'0');
    }

    QString base64url(const QByteArray& bytes)
    {
        return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    }

    QString randomSecret(const QString& prefix)
    {
        QByteArray bytes(32, Qt::Uninitialized);
        QRandomGenerator::system()->generate(bytes.begin(), bytes.end());
        return prefix + base64url(bytes);
    }

    QString fillTemplate(QString text, const QString& who, qint64 n)
    {
        text.replace(u"{who}"_s, who);
        text.replace(u"{n}"_s, QString::number(n));
        return text;
    }

    QDateTime wholeSeconds(const QDateTime& time)
    {
        return QDateTime::fromSecsSinceEpoch(time.toSecsSinceEpoch(), Qt::UTC);
    }

    // A JSON-reading failure of a request body: the client sent something the backend rejects.
    Problem badRequest(const DecodingError& error) { return Problem(400, u"bad_request"_s, error.description()); }

    QMap<QString, QString> readStringMap(const JsonReader& reader)
    {
        QMap<QString, QString> out;
        const QJsonObject object = reader.object();
        for (auto it = object.begin(); it != object.end(); ++it)
            out.insert(it.key(), reader.at(it.key()).string());
        return out;
    }

    MetricQuery readQuery(const JsonReader& r)
    {
        MetricQuery q;
        q.integrationId = r.string(u"integrationId");
        q.metric = r.string(u"metric");
        q.granularity = r.optString(u"granularity");
        q.range = r.string(u"range");
        q.series = r.boolean(u"series");
        q.params = readStringMap(r.at(u"params"));
        return q;
    }

    QJsonObject writeStringMap(const QMap<QString, QString>& map)
    {
        QJsonObject out;
        for (auto it = map.begin(); it != map.end(); ++it)
            out.insert(it.key(), it.value());
        return out;
    }

    QJsonArray writeStrings(const QStringList& list) { return QJsonArray::fromStringList(list); }

    // --- Catalogue records, written field by field.

    QJsonObject writeField(const FieldDef& f)
    {
        QJsonObject o { { u"key"_s, f.key }, { u"label"_s, f.label }, { u"type"_s, f.type },
            { u"required"_s, f.required } };
        putOptional(o, u"placeholder"_s, f.placeholder);
        putOptional(o, u"help"_s, f.help);
        putOptional(o, u"pattern"_s, f.pattern);
        if (!f.options.isEmpty()) {
            QJsonArray options;
            for (const auto& [value, label] : f.options)
                options.append(QJsonObject { { u"value"_s, value }, { u"label"_s, label } });
            o.insert(u"options"_s, options);
        }
        putOptional(o, u"default"_s, f.defaultValue);
        return o;
    }

    QJsonObject writeMetricDescriptor(const MetricDef& m)
    {
        QJsonObject o { { u"id"_s, m.id }, { u"label"_s, m.label }, { u"shortLabel"_s, m.shortLabel },
            { u"unit"_s, m.unit }, { u"granularities"_s, QJsonArray { u"hour"_s, u"day"_s, u"week"_s, u"month"_s } },
            { u"supportsSeries"_s, m.supportsSeries }, { u"supportsCompare"_s, m.supportsCompare },
            { u"methodology"_s, m.methodology } };
        if (!m.keywords.isEmpty())
            o.insert(u"keywords"_s, writeStrings(m.keywords));
        putOptional(o, u"help"_s, m.help);
        if (!m.params.isEmpty()) {
            QJsonArray params;
            for (const FieldDef& p : m.params)
                params.append(writeField(p));
            o.insert(u"params"_s, params);
        }
        putOptional(o, u"linkTemplate"_s, m.linkTemplate);
        // Absent counts as false: only list metrics carry the flag.
        if (m.isList)
            o.insert(u"isList"_s, true);
        return o;
    }

    QJsonObject writeAlertDefinition(const AlertDef& a)
    {
        return QJsonObject { { u"id"_s, a.id }, { u"kind"_s, a.kind }, { u"label"_s, a.label },
            { u"shortLabel"_s, a.shortLabel }, { u"severity"_s, a.severity }, { u"methodology"_s, a.methodology },
            { u"defaultEnabled"_s, a.defaultEnabled }, { u"userConfigurable"_s, a.userConfigurable },
            { u"minIntervalSeconds"_s, a.minIntervalSeconds } };
    }

    QJsonObject writeEntry(const AppDef& app, const QJsonArray& connections)
    {
        QJsonObject o { { u"id"_s, app.id }, { u"name"_s, app.name }, { u"category"_s, app.category },
            { u"tagline"_s, app.tagline }, { u"docsUrl"_s, app.docsUrl }, { u"accentColor"_s, app.accentColor },
            { u"authMode"_s, app.authMode }, { u"status"_s, app.status }, { u"minAppVersion"_s, app.minAppVersion },
            { u"connections"_s, connections } };
        putOptional(o, u"dashboardUrl"_s, app.dashboardUrl);
        if (!app.keywords.isEmpty())
            o.insert(u"keywords"_s, writeStrings(app.keywords));
        if (app.authMode == u"oauth2"_s) {
            QJsonObject oauth { { u"scopeSummary"_s, writeStrings(app.scopeSummary) },
                { u"requiresSelection"_s, app.requiresSelection } };
            putOptional(oauth, u"selectionLabel"_s, app.selectionLabel);
            o.insert(u"oauth"_s, oauth);
        }
        QJsonArray fields;
        for (const FieldDef& f : app.fields)
            fields.append(writeField(f));
        o.insert(u"fields"_s, fields);
        QJsonArray metrics;
        for (const MetricDef& m : app.metrics)
            metrics.append(writeMetricDescriptor(m));
        o.insert(u"metrics"_s, metrics);
        if (!app.alerts.isEmpty()) {
            QJsonArray notifications;
            for (const AlertDef& a : app.alerts)
                notifications.append(writeAlertDefinition(a));
            o.insert(u"notifications"_s, notifications);
        }
        return o;
    }

    QJsonObject writeIntegration(const Integration& i)
    {
        QJsonObject o { { u"id"_s, i.id }, { u"provider"_s, i.provider }, { u"label"_s, i.label },
            { u"status"_s, i.status }, { u"credentialHint"_s, i.credentialHint },
            { u"enabledMetrics"_s, writeStrings(i.enabledMetrics) },
            { u"availableMetrics"_s, writeStrings(i.availableMetrics) }, { u"createdAt"_s, isoTime(i.createdAt) } };
        putOptional(o, u"accountLabel"_s, i.accountLabel);
        putOptional(o, u"accountCurrency"_s, i.accountCurrency);
        if (i.lastSyncedAt)
            o.insert(u"lastSyncedAt"_s, isoTime(*i.lastSyncedAt));
        if (i.lastErrorAt)
            o.insert(u"lastErrorAt"_s, isoTime(*i.lastErrorAt));
        putOptional(o, u"lastErrorCode"_s, i.lastErrorCode);
        return o;
    }

    QJsonObject writeAlert(const Alert& a)
    {
        QJsonObject o { { u"id"_s, a.id }, { u"seq"_s, a.seq }, { u"provider"_s, a.provider },
            { u"connectionLabel"_s, a.connectionLabel }, { u"typeId"_s, a.typeId }, { u"severity"_s, a.severity },
            { u"title"_s, a.title }, { u"occurredAt"_s, isoTime(a.occurredAt) },
            { u"createdAt"_s, isoTime(a.createdAt) }, { u"read"_s, a.read }, { u"alert"_s, a.alert } };
        putOptional(o, u"integrationId"_s, a.integrationId);
        putOptional(o, u"body"_s, a.body);
        putOptional(o, u"amount"_s, a.amount);
        putOptional(o, u"currency"_s, a.currency);
        putOptional(o, u"url"_s, a.url);
        return o;
    }

    QJsonObject writeSubscription(const Subscription& s)
    {
        QJsonObject o { { u"id"_s, s.id }, { u"integrationId"_s, s.integrationId }, { u"typeId"_s, s.typeId },
            { u"enabled"_s, s.enabled }, { u"params"_s, writeStringMap(s.params) },
            { u"minIntervalSeconds"_s, s.minIntervalSeconds } };
        if (s.threshold) {
            o.insert(u"threshold"_s,
                QJsonObject { { u"metric"_s, s.threshold->metric }, { u"comparator"_s, s.threshold->comparator },
                    { u"value"_s, s.threshold->value } });
        }
        return o;
    }

    Subscription readSubscription(const JsonReader& r)
    {
        Subscription s;
        s.id = r.string(u"id");
        s.integrationId = r.string(u"integrationId");
        s.typeId = r.string(u"typeId");
        s.enabled = r.boolean(u"enabled");
        s.params = readStringMap(r.at(u"params"));
        s.threshold = r.optRecord(u"threshold", [](const JsonReader& t) {
            return Threshold { t.string(u"metric"), t.string(u"comparator"), t.number(u"value") };
        });
        s.minIntervalSeconds = r.integer(u"minIntervalSeconds");
        return s;
    }

    // --- Metric figures.

    struct RangeInfo {
        qint64 seconds;
        QString defaultGranularity;
    };

    std::optional<RangeInfo> rangeInfo(QStringView range)
    {
        if (range == u"24h")
            return RangeInfo { 86400, u"hour"_s };
        if (range == u"7d")
            return RangeInfo { 604800, u"day"_s };
        if (range == u"30d")
            return RangeInfo { 2592000, u"day"_s };
        if (range == u"90d")
            return RangeInfo { 7776000, u"week"_s };
        if (range == u"12m")
            return RangeInfo { 31536000, u"month"_s };
        return std::nullopt;
    }

    std::optional<qint64> bucketSeconds(QStringView granularity)
    {
        if (granularity == u"hour")
            return 3600;
        if (granularity == u"day")
            return 86400;
        if (granularity == u"week")
            return 604800;
        if (granularity == u"month")
            return 2592000;
        return std::nullopt;
    }

    // The start of the bucket that holds `time`.
    QDateTime bucketStart(const QDateTime& time, QStringView granularity)
    {
        const QDateTime utc = time.toUTC();
        const QDate date = utc.date();
        if (granularity == u"hour")
            return QDateTime(date, QTime(utc.time().hour(), 0), Qt::UTC);
        if (granularity == u"week")
            return QDateTime(date.addDays(1 - date.dayOfWeek()), QTime(0, 0), Qt::UTC);
        if (granularity == u"month")
            return QDateTime(QDate(date.year(), date.month(), 1), QTime(0, 0), Qt::UTC);
        return QDateTime(date, QTime(0, 0), Qt::UTC);
    }

    QDateTime stepBuckets(const QDateTime& start, QStringView granularity, int steps)
    {
        if (granularity == u"month")
            return start.addMonths(steps);
        return start.addSecs(qint64(steps) * *bucketSeconds(granularity));
    }

    double roundFor(const QString& unit, double value)
    {
        if (unit == u"ratio"_s)
            return std::round(value * 10000.0) / 10000.0;
        return std::round(value);
    }

    QJsonObject failure(const std::optional<QString>& integrationId, const QString& metric, const QString& code,
        const QString& message, std::optional<qint64> retryAfter = std::nullopt)
    {
        QJsonObject o { { u"ok"_s, false }, { u"metric"_s, metric }, { u"code"_s, code }, { u"message"_s, message } };
        putOptional(o, u"integrationId"_s, integrationId);
        putOptional(o, u"retryAfterSeconds"_s, retryAfter);
        return o;
    }

    QJsonObject formatHints(const QString& unit)
    {
        int decimals = 0;
        bool compact = true;
        QString suffix;
        if (unit == u"currency"_s) {
            decimals = 2;
        } else if (unit == u"ratio"_s) {
            decimals = 1;
            compact = false;
        } else if (unit == u"duration"_s) {
            compact = false;
        } else if (unit == u"bytes"_s) {
            decimals = 1;
        }
        return QJsonObject { { u"decimals"_s, decimals }, { u"compact"_s, compact }, { u"prefix"_s, QString() },
            { u"suffix"_s, suffix } };
    }

    QJsonArray listItems(const AppDef& app, const MetricDef& metric, const Integration& integration,
        const QDateTime& anchor, Seeded& rng)
    {
        QJsonArray items;
        QDateTime at = anchor.addSecs(-qint64(rng.between(60, 900)));
        const QString currency = integration.accountCurrency.value_or(u"USD"_s);
        for (int k = 0; k < 6; ++k) {
            QJsonObject row { { u"id"_s, hexId(metric.id + u'_', rng.next(), 8) }, { u"t"_s, isoTime(at) } };
            const bool bad = rng.chance(0.2);
            if (metric.id == u"workflow_runs"_s) {
                const bool running = k == 0 && rng.chance(0.5);
                row.insert(u"label"_s, rng.pick(QStringList { u"CI"_s, u"Release"_s, u"Nightly"_s }));
                row.insert(u"detail"_s, u"main · #"_s + QString::number(4200 - k * 7));
                row.insert(u"status"_s, running ? u"in_progress"_s : (bad ? u"failure"_s : u"success"_s));
                row.insert(u"state"_s, running ? u"running"_s : (bad ? u"failed"_s : u"succeeded"_s));
            } else {
                const bool order = app.category == u"commerce"_s;
                const QString who = rng.pick(kPeople);
                row.insert(u"label"_s,
                    order ? u"Order #"_s + QString::number(1042 + 6 - k) + u" · "_s + who : u"Payment from "_s + who);
                if (rng.chance(0.6))
                    row.insert(u"detail"_s, rng.pick(QStringList { u"Pro plan"_s, u"Team plan"_s, u"Lifetime"_s }));
                row.insert(u"amount"_s, std::round(rng.between(900, 24900)));
                row.insert(u"currency"_s, currency);
                row.insert(u"status"_s, bad ? u"failed"_s : u"succeeded"_s);
                row.insert(u"state"_s, bad ? u"failed"_s : u"succeeded"_s);
            }
            items.append(row);
            at = at.addSecs(-qint64(rng.between(600, 14400)));
        }
        return items;
    }

} // namespace

Problem::Problem(int status, QString code, QString message)
    : std::runtime_error(message.toStdString())
    , m_status(status)
    , m_code(std::move(code))
    , m_message(std::move(message))
{
}

QJsonObject Problem::body() const { return QJsonObject { { u"code"_s, m_code }, { u"message"_s, m_message } }; }

QString isoTime(const QDateTime& time) { return time.toUTC().toString(u"yyyy-MM-dd'T'HH:mm:ss.zzz'Z'"_s); }

DevBackend::DevBackend(quint64 seed, QDateTime anchor)
    : m_seed(seed)
    , m_anchor(anchor.toUTC())
{
    m_clock.start();
    seedIntegrations();
    seedAlerts();
    seedSettings();
    m_release = defaultRelease();
}

QDateTime DevBackend::now() const { return m_anchor.addMSecs(m_clock.elapsed()); }

// --- Seeding.

Integration DevBackend::makeIntegration(
    const QString& provider, const QString& company, bool failing, const QString& salt) const
{
    const AppDef* app = findApp(provider);
    Seeded rng(m_seed, salt);
    Integration i;
    i.id = hexId(u"int_"_s, rng.next());
    i.provider = provider;
    i.label = company;
    i.accountLabel = company;
    i.status = failing ? u"auth_failed"_s : u"ok"_s;
    i.credentialHint = u"••••"_s + hexId(u""_s, rng.next(), 4).toUpper();
    if (app && app->hasCurrency)
        i.accountCurrency = rng.pick(kCurrencies);
    if (app) {
        for (const MetricDef& m : app->metrics)
            i.availableMetrics.append(m.id);
    }
    i.enabledMetrics = i.availableMetrics;
    i.createdAt = wholeSeconds(m_anchor.addSecs(-qint64(rng.between(5, 400) * 86400)));
    if (failing) {
        i.lastErrorAt = m_anchor.addSecs(-qint64(rng.between(1, 48) * 3600));
        i.lastErrorCode = u"auth_failed"_s;
        i.lastSyncedAt = i.lastErrorAt->addSecs(-qint64(rng.between(600, 7200)));
    } else {
        i.lastSyncedAt = m_anchor.addSecs(-qint64(rng.between(30, 1800)));
    }
    return i;
}

QString DevBackend::unusedCompany(const QString& salt) const
{
    // Distinct labels while they last, so connections are easy to tell apart.
    Seeded rng(m_seed, u"company-"_s + salt);
    const qsizetype start = rng.below(int(kCompanies.size()));
    for (qsizetype k = 0; k < kCompanies.size(); ++k) {
        const QString& candidate = kCompanies.at((start + k) % kCompanies.size());
        const bool used = std::any_of(
            m_integrations.begin(), m_integrations.end(), [&](const Integration& i) { return i.label == candidate; });
        if (!used)
            return candidate;
    }
    return kCompanies.at(start);
}

void DevBackend::seedIntegrations()
{
    Seeded rng(m_seed, u"integrations");
    QStringList others;
    for (const AppDef& app : apps()) {
        if (app.status != u"coming_soon"_s && app.id != u"stripe"_s)
            others.append(app.id);
    }
    for (qsizetype k = others.size() - 1; k > 0; --k)
        others.swapItemsAt(k, rng.below(int(k + 1)));
    QStringList chosen { u"stripe"_s };
    chosen.append(others.mid(0, 3 + rng.below(3)));
    const bool secondStripe = rng.chance(0.5);
    const bool oneFailing = rng.chance(0.7);
    for (qsizetype k = 0; k < chosen.size(); ++k) {
        const bool failing = oneFailing && k == chosen.size() - 1;
        m_integrations.append(
            makeIntegration(chosen.at(k), unusedCompany(chosen.at(k)), failing, u"integration-"_s + chosen.at(k)));
    }
    if (secondStripe) {
        m_integrations.insert(
            1, makeIntegration(u"stripe"_s, unusedCompany(u"stripe-2"_s), false, u"integration-stripe-2"_s));
    }
}

Alert DevBackend::makeAlert(
    const Integration& integration, const QString& typeId, qint64 seq, const QDateTime& at, const QString& salt) const
{
    const AppDef* app = findApp(integration.provider);
    const AlertDef* def = app ? findAlert(*app, typeId) : nullptr;
    Seeded rng(m_seed, salt);
    Alert a;
    a.id = hexId(u"al_"_s, rng.next());
    a.seq = seq;
    a.integrationId = integration.id;
    a.provider = integration.provider;
    a.connectionLabel = integration.label;
    a.typeId = typeId;
    a.severity = def ? def->severity : u"info"_s;
    const qint64 n = 1000 + rng.below(9000);
    const QString who = rng.pick(kPeople);
    a.title = def && !def->titles.isEmpty() ? fillTemplate(rng.pick(def->titles), who, n) : u"Something happened"_s;
    if (def && def->body)
        a.body = *def->body;
    if (def && def->carriesAmount) {
        a.amount = qint64(std::round(rng.between(900, 49900)));
        a.currency = integration.accountCurrency.value_or(u"USD"_s);
    }
    if (def && def->urlTemplate)
        a.url = fillTemplate(*def->urlTemplate, who, n);
    a.occurredAt = at;
    a.createdAt = at.addSecs(2 + rng.below(40));
    a.alert = a.severity != u"info"_s || rng.chance(0.5);
    return a;
}

void DevBackend::seedAlerts()
{
    QList<const Integration*> sources;
    for (const Integration& i : m_integrations) {
        const AppDef* app = findApp(i.provider);
        if (app && !app->alerts.isEmpty())
            sources.append(&i);
    }
    if (sources.isEmpty())
        return;
    Seeded rng(m_seed, u"alerts");
    const int count = 36 + rng.below(20);
    QDateTime at = m_anchor.addSecs(-qint64(rng.between(120, 1200)));
    QList<Alert> newestFirst;
    for (int k = 0; k < count; ++k) {
        const Integration& integration = *sources.at(rng.below(int(sources.size())));
        const AppDef* app = findApp(integration.provider);
        const AlertDef& def = app->alerts.at(rng.below(int(app->alerts.size())));
        Alert alert = makeAlert(integration, def.id, 0, at, u"alert-"_s + QString::number(k));
        alert.read = at < m_anchor.addSecs(-36 * 3600) || rng.chance(0.3);
        newestFirst.append(alert);
        at = at.addSecs(-qint64(rng.between(900, 36000)));
    }
    qint64 seq = 0;
    for (auto it = newestFirst.rbegin(); it != newestFirst.rend(); ++it) {
        it->seq = ++seq;
        m_alerts.append(*it);
    }
    m_alertCounter = count;
}

static QList<Subscription> subscriptionsFor(const Integration& integration)
{
    QList<Subscription> out;
    const AppDef* app = findApp(integration.provider);
    if (!app)
        return out;
    for (const AlertDef& def : app->alerts) {
        Subscription s;
        s.id = hexId(u"sub_"_s, stableHash(integration.id + u'/' + def.id));
        s.integrationId = integration.id;
        s.typeId = def.id;
        s.enabled = def.defaultEnabled;
        s.minIntervalSeconds = def.minIntervalSeconds;
        if (def.thresholdMetric) {
            const MetricDef* metric = findMetric(*app, *def.thresholdMetric);
            s.threshold = Threshold { *def.thresholdMetric, u"gte"_s, metric ? std::round(metric->base * 30) : 1000 };
            s.params.insert(u"window"_s, u"day"_s);
        }
        out.append(s);
    }
    return out;
}

void DevBackend::seedSettings()
{
    Seeded rng(m_seed, u"settings");
    m_settings.revision = 1 + rng.below(5);
    m_settings.enabled = true;
    if (rng.chance(0.5)) {
        m_settings.quietFromMinute = 1320;
        m_settings.quietToMinute = 480;
    }
    for (const Integration& integration : m_integrations)
        m_settings.subscriptions.append(subscriptionsFor(integration));
}

// --- Catalogue, account and connections.

QJsonArray DevBackend::connectionsOf(const QString& provider) const
{
    QJsonArray out;
    for (const Integration& i : m_integrations) {
        if (i.provider == provider)
            out.append(QJsonObject { { u"id"_s, i.id }, { u"label"_s, i.label }, { u"status"_s, i.status } });
    }
    return out;
}

QJsonObject DevBackend::catalogue() const
{
    // An entry follows from the built-in list alone and is written once; only its connections
    // change from request to request.
    static const QList<QJsonObject> written = [] {
        QList<QJsonObject> out;
        for (const AppDef& app : apps())
            out.append(writeEntry(app, {}));
        return out;
    }();
    QJsonArray groups;
    for (const CategoryDef& category : categories()) {
        QJsonArray entries;
        for (qsizetype k = 0; k < apps().size(); ++k) {
            if (apps().at(k).category != category.id)
                continue;
            QJsonObject entry = written.at(k);
            entry.insert(u"connections"_s, connectionsOf(apps().at(k).id));
            entries.append(entry);
        }
        groups.append(
            QJsonObject { { u"id"_s, category.id }, { u"label"_s, category.label }, { u"connectors"_s, entries } });
    }
    return QJsonObject { { u"version"_s, u"2025.1"_s }, { u"categories"_s, groups } };
}

QJsonObject DevBackend::user() const
{
    Seeded rng(m_seed, u"user");
    const QString name = rng.pick(kPeople);
    QJsonObject o { { u"id"_s, hexId(u"usr_"_s, rng.next()) },
        { u"email"_s, name.toLower().replace(u' ', u'.') + u"@example.com"_s }, { u"timezone"_s, rng.pick(kTimezones) },
        { u"preferredCurrency"_s, rng.pick(kCurrencies) },
        { u"createdAt"_s, isoTime(m_anchor.addDays(-(400 + rng.below(400))).addMSecs(-rng.below(86400000))) } };
    // Some accounts have no display name or picture: both are optional on the wire.
    if (rng.chance(0.8))
        o.insert(u"name"_s, name);
    if (rng.chance(0.5))
        o.insert(u"image"_s, u"https://avatars.example.com/"_s + o.value(u"id"_s).toString() + u".png"_s);
    return o;
}

QJsonObject DevBackend::me() const
{
    return QJsonObject { { u"user"_s, user() },
        { u"counts"_s,
            QJsonObject { { u"integrations"_s, qint64(m_integrations.size()) }, { u"widgets"_s, qint64(0) } } } };
}

QJsonArray DevBackend::integrations() const
{
    QJsonArray out;
    for (const Integration& i : m_integrations)
        out.append(writeIntegration(i));
    return out;
}

Integration& DevBackend::integration(const QString& id)
{
    for (Integration& i : m_integrations) {
        if (i.id == id)
            return i;
    }
    throw Problem(404, u"not_found"_s, u"No connection has the id \"%1\"."_s.arg(id));
}

QJsonObject DevBackend::renameIntegration(const QString& id, const QJsonObject& body)
{
    Integration& target = integration(id);
    try {
        target.label = JsonReader(body).string(u"label");
    } catch (const DecodingError& error) {
        throw badRequest(error);
    }
    return writeIntegration(target);
}

void DevBackend::deleteIntegration(const QString& id)
{
    integration(id); // 404 for an unknown id
    m_integrations.removeIf([&](const Integration& i) { return i.id == id; });
    const auto removed
        = m_settings.subscriptions.removeIf([&](const Subscription& s) { return s.integrationId == id; });
    if (removed > 0)
        ++m_settings.revision;
}

// --- Connecting.

QJsonObject DevBackend::startConnect(const QString& connectorId)
{
    const AppDef* app = findApp(connectorId);
    if (!app)
        throw Problem(404, u"not_found"_s, u"There is no app \"%1\"."_s.arg(connectorId));
    if (app->status == u"coming_soon"_s)
        throw Problem(409, u"coming_soon"_s, u"%1 cannot be connected yet."_s.arg(app->name));
    ConnectSession session;
    session.id = hexId(u"cs_"_s, Seeded(m_seed, u"connect-"_s + QString::number(m_connectCounter++)).next(), 16);
    session.connectorId = connectorId;
    session.state = u"pending"_s;
    session.startedAt = now();
    m_sessions.append(session);
    return QJsonObject { { u"url"_s, m_base.resolved(QUrl(u"connect/"_s + session.id)).toString() },
        { u"connectorId"_s, connectorId }, { u"expiresIn"_s, kLinkLifetimeSeconds } };
}

QString DevBackend::connectSessionState(const ConnectSession& session) const
{
    if (session.state == u"pending"_s && session.startedAt.secsTo(now()) >= kLinkLifetimeSeconds)
        return u"expired"_s;
    return session.state;
}

QJsonObject DevBackend::connectStatus(const QString& connectorId) const
{
    if (!findApp(connectorId))
        throw Problem(404, u"not_found"_s, u"There is no app \"%1\"."_s.arg(connectorId));
    for (auto it = m_sessions.rbegin(); it != m_sessions.rend(); ++it) {
        if (it->connectorId != connectorId)
            continue;
        QJsonObject o { { u"state"_s, connectSessionState(*it) } };
        putOptional(o, u"integrationId"_s, it->integrationId);
        return o;
    }
    return QJsonObject { { u"state"_s, u"none"_s } };
}

std::optional<std::pair<QString, QString>> DevBackend::connectSession(const QString& sessionId) const
{
    for (const ConnectSession& s : m_sessions) {
        if (s.id == sessionId)
            return std::pair { s.connectorId, connectSessionState(s) };
    }
    return std::nullopt;
}

QString DevBackend::approveConnect(const QString& sessionId)
{
    for (ConnectSession& session : m_sessions) {
        if (session.id != sessionId)
            continue;
        const QString state = connectSessionState(session);
        if (state == u"connected"_s)
            return *session.integrationId;
        if (state == u"expired"_s)
            throw Problem(410, u"expired"_s, u"This link has expired. Start connecting again from the app."_s);
        Integration made
            = makeIntegration(session.connectorId, unusedCompany(session.id), false, u"connect-"_s + session.id);
        made.createdAt = now();
        made.lastSyncedAt = now();
        m_integrations.append(made);
        const QList<Subscription> added = subscriptionsFor(made);
        if (!added.isEmpty()) {
            m_settings.subscriptions.append(added);
            ++m_settings.revision;
        }
        session.state = u"connected"_s;
        session.integrationId = made.id;
        return made.id;
    }
    throw Problem(404, u"not_found"_s, u"This link is not known."_s);
}

QString DevBackend::connectDirectly(const QString& connectorId)
{
    startConnect(connectorId);
    return approveConnect(m_sessions.last().id);
}

// --- Metrics.

QJsonObject DevBackend::batch(const QJsonObject& body) const
{
    QList<MetricQuery> queries;
    try {
        const JsonReader r(body, u"body"_s);
        queries = r.list(u"requests", readQuery);
    } catch (const DecodingError& error) {
        throw badRequest(error);
    }
    if (queries.size() > kBatchLimit) {
        throw Problem(400, u"batch_too_large"_s,
            u"A batch holds at most %1 queries; this one holds %2."_s.arg(kBatchLimit).arg(queries.size()));
    }
    QJsonArray results;
    for (const MetricQuery& q : queries)
        results.append(result(q));
    return QJsonObject { { u"results"_s, results } };
}

QJsonObject DevBackend::result(const MetricQuery& query) const
{
    const Integration* integration = nullptr;
    for (const Integration& i : m_integrations) {
        if (i.id == query.integrationId)
            integration = &i;
    }
    const std::optional<QString> integrationId
        = query.integrationId.isEmpty() ? std::nullopt : std::optional(query.integrationId);
    if (!integration)
        return failure(integrationId, query.metric, u"not_found"_s, u"This connection no longer exists."_s);
    const AppDef* app = findApp(integration->provider);
    const MetricDef* metric = app ? findMetric(*app, query.metric) : nullptr;
    if (!metric) {
        return failure(integrationId, query.metric, u"unsupported"_s,
            u"%1 has no metric \"%2\"."_s.arg(app ? app->name : integration->provider, query.metric));
    }
    if (integration->status == u"auth_failed"_s) {
        return failure(integrationId, query.metric, u"auth_failed"_s,
            u"Access to %1 has stopped working. Reconnect it to see figures again."_s.arg(integration->label));
    }
    for (const FieldDef& param : metric->params) {
        if (param.required && query.params.value(param.key).trimmed().isEmpty()) {
            return failure(integrationId, query.metric, u"unsupported"_s,
                u"Choose a %1 for this metric."_s.arg(param.label.toLower()));
        }
    }
    const std::optional<RangeInfo> range = rangeInfo(query.range);
    if (!range)
        return failure(integrationId, query.metric, u"unsupported"_s, u"Unknown range \"%1\"."_s.arg(query.range));
    const QString granularity = query.granularity.value_or(range->defaultGranularity);
    const std::optional<qint64> bucket = bucketSeconds(granularity);
    if (!bucket) {
        return failure(
            integrationId, query.metric, u"unsupported"_s, u"Unknown granularity \"%1\"."_s.arg(granularity));
    }

    // Every bucket's figure depends only on the seed, the account, the metric, its parameters and
    // the bucket's own start, so overlapping windows agree with each other.
    QString paramKey;
    for (auto it = query.params.begin(); it != query.params.end(); ++it)
        paramKey += it.key() + u'=' + it.value() + u'&';
    const QString salt = integration->id + u'|' + metric->id + u'|' + paramKey + u'|' + granularity;
    const double scale = Seeded(m_seed, integration->id + u'|' + metric->id).between(0.4, 2.5);
    double perBucket = metric->base * scale;
    if (metric->aggregate == Aggregate::sum)
        perBucket *= double(*bucket) / 86400.0;
    const auto figure = [&](const QDateTime& start) {
        Seeded rng(m_seed, salt + u'|' + isoTime(start));
        const double days = double(m_anchor.secsTo(start)) / 86400.0;
        double v = perBucket * rng.between(0.75, 1.25) * std::exp(0.0015 * days);
        if (metric->unit == u"ratio"_s)
            v = std::clamp(v, 0.0, 1.0);
        return roundFor(metric->unit, v);
    };
    // Calendar months are counted as months: twelve in a year of 365 days.
    const qint64 buckets = granularity == u"month"_s ? qint64(std::llround(double(range->seconds) / 2629746.0))
                                                     : (range->seconds + *bucket - 1) / *bucket;
    const int count = int(std::clamp<qint64>(buckets, 1, 366));
    const QDateTime last = bucketStart(m_anchor, granularity);
    const auto aggregate = [&](int firstStep, QJsonArray* points) {
        double total = 0;
        double latest = 0;
        for (int k = 0; k < count; ++k) {
            const QDateTime start = stepBuckets(last, granularity, firstStep + k);
            const double v = figure(start);
            total += v;
            latest = v;
            if (points)
                points->append(QJsonObject { { u"t"_s, isoTime(start) }, { u"v"_s, v } });
        }
        switch (metric->aggregate) {
        case Aggregate::sum:
            return total;
        case Aggregate::last:
            return latest;
        case Aggregate::average:
            return roundFor(metric->unit, total / count);
        }
        return total;
    };

    QJsonArray points;
    const bool wantPoints = query.series && metric->supportsSeries && !metric->isList;
    double value = aggregate(-(count - 1), wantPoints ? &points : nullptr);
    QJsonObject series { { u"integrationId"_s, integration->id }, { u"metric"_s, metric->id },
        { u"unit"_s, metric->unit }, { u"granularity"_s, granularity }, { u"range"_s, query.range },
        { u"from"_s, isoTime(m_anchor.addSecs(-range->seconds)) }, { u"to"_s, isoTime(m_anchor) },
        { u"generatedAt"_s, isoTime(m_anchor) }, { u"stale"_s, false }, { u"format"_s, formatHints(metric->unit) } };
    if (metric->unit == u"currency"_s)
        series.insert(u"currency"_s, integration->accountCurrency.value_or(u"USD"_s));
    if (metric->isList) {
        Seeded rng(m_seed, salt + u"|items"_s);
        const QJsonArray items = listItems(*app, *metric, *integration, m_anchor, rng);
        value = double(items.size());
        series.insert(u"items"_s, items);
    } else if (metric->supportsCompare) {
        const double previous = aggregate(-(2 * count - 1), nullptr);
        series.insert(u"previousValue"_s, previous);
        QJsonObject delta { { u"absolute"_s, roundFor(metric->unit, value - previous) } };
        if (previous != 0)
            delta.insert(u"percent"_s, std::round((value - previous) / std::abs(previous) * 1000.0) / 10.0);
        series.insert(u"delta"_s, delta);
    }
    series.insert(u"value"_s, value);
    series.insert(u"points"_s, points);
    return QJsonObject { { u"ok"_s, true }, { u"series"_s, series } };
}

// --- Notifications.

qint64 DevBackend::unreadCount() const
{
    return std::count_if(m_alerts.begin(), m_alerts.end(), [](const Alert& a) { return !a.read; });
}

QJsonArray DevBackend::connectionSummaries() const
{
    struct Counts {
        QString provider;
        QString label;
        qint64 unread = 0;
        qint64 total = 0;
    };
    QMap<QString, Counts> byIntegration;
    std::optional<Counts> disconnected;
    for (const Alert& a : m_alerts) {
        Counts* counts = nullptr;
        if (a.integrationId) {
            counts = &byIntegration[*a.integrationId];
        } else {
            if (!disconnected)
                disconnected = Counts {};
            counts = &*disconnected;
        }
        counts->provider = a.provider;
        counts->label = a.connectionLabel;
        counts->unread += a.read ? 0 : 1;
        counts->total += 1;
    }
    QJsonArray out;
    const auto write = [](const Counts& c) {
        return QJsonObject { { u"provider"_s, c.provider }, { u"label"_s, c.label }, { u"unread"_s, c.unread },
            { u"total"_s, c.total } };
    };
    // Connections in the order of the account's list; those removed since come after.
    for (const Integration& i : m_integrations) {
        const auto it = byIntegration.constFind(i.id);
        if (it == byIntegration.cend())
            continue;
        Counts counts = *it;
        counts.label = i.label;
        QJsonObject o = write(counts);
        o.insert(u"integrationId"_s, i.id);
        out.append(o);
        byIntegration.remove(i.id);
    }
    for (auto it = byIntegration.begin(); it != byIntegration.end(); ++it) {
        QJsonObject o = write(it.value());
        o.insert(u"integrationId"_s, it.key());
        out.append(o);
    }
    if (disconnected)
        out.append(write(*disconnected));
    return out;
}

QJsonObject DevBackend::alertPage(
    std::optional<qint64> since, std::optional<qint64> before, std::optional<QString> integrationId, qint64 limit) const
{
    // Newest first, as the inbox keeps them.
    QList<const Alert*> matching;
    for (auto it = m_alerts.rbegin(); it != m_alerts.rend(); ++it) {
        if (integrationId && it->integrationId != integrationId)
            continue;
        if (since && it->seq <= *since)
            continue;
        if (before && it->seq >= *before)
            continue;
        matching.append(&*it);
    }
    QJsonArray items;
    for (qsizetype k = 0; k < matching.size() && k < limit; ++k)
        items.append(writeAlert(*matching.at(k)));
    std::optional<qint64> oldest;
    if (!items.isEmpty())
        oldest = matching.at(items.size() - 1)->seq;
    // Older than what the page covers: below its oldest item, or below its window when it is empty.
    const qint64 floor = oldest ? *oldest : (before ? *before : (since ? *since + 1 : 0));
    const bool hasMore = std::any_of(m_alerts.begin(), m_alerts.end(),
        [&](const Alert& a) { return a.seq < floor && (!integrationId || a.integrationId == integrationId); });
    QJsonObject page { { u"seq"_s, m_alerts.isEmpty() ? qint64(0) : m_alerts.last().seq },
        { u"unread"_s, unreadCount() }, { u"items"_s, items }, { u"connections"_s, connectionSummaries() },
        { u"hasMore"_s, hasMore }, { u"truncated"_s, !before && matching.size() > limit },
        { u"pollAfterSeconds"_s, m_pollAfterSeconds } };
    putOptional(page, u"oldestSeq"_s, oldest);
    return page;
}

QJsonObject DevBackend::alertCursor() const
{
    return QJsonObject { { u"seq"_s, m_alerts.isEmpty() ? qint64(0) : m_alerts.last().seq },
        { u"unread"_s, unreadCount() }, { u"pollAfterSeconds"_s, m_pollAfterSeconds } };
}

QJsonObject DevBackend::markRead(const QJsonObject& body)
{
    try {
        const JsonReader r(body, u"body"_s);
        const std::optional<qint64> upTo = r.optInteger(u"upToSeq");
        const std::optional<QStringList> ids = r.optList(u"ids", [](const JsonReader& item) { return item.string(); });
        if (upTo.has_value() == ids.has_value())
            r.fail(u"exactly one of \"upToSeq\" and \"ids\" is expected"_s);
        for (Alert& a : m_alerts) {
            if ((upTo && a.seq <= *upTo) || (ids && ids->contains(a.id)))
                a.read = true;
        }
    } catch (const DecodingError& error) {
        throw badRequest(error);
    }
    return QJsonObject { { u"unread"_s, unreadCount() } };
}

QJsonObject DevBackend::notificationSettings() const
{
    QJsonArray subscriptions;
    for (const Subscription& s : m_settings.subscriptions)
        subscriptions.append(writeSubscription(s));
    QJsonObject o { { u"revision"_s, m_settings.revision }, { u"enabled"_s, m_settings.enabled },
        { u"subscriptions"_s, subscriptions } };
    putOptional(o, u"quietFromMinute"_s, m_settings.quietFromMinute);
    putOptional(o, u"quietToMinute"_s, m_settings.quietToMinute);
    return o;
}

QJsonObject DevBackend::saveNotificationSettings(const QJsonObject& body)
{
    NotificationSettings next;
    try {
        const JsonReader r(body, u"body"_s);
        r.integer(u"revision");
        next.enabled = r.boolean(u"enabled");
        next.quietFromMinute = r.optInteger(u"quietFromMinute");
        next.quietToMinute = r.optInteger(u"quietToMinute");
        next.subscriptions = r.list(u"subscriptions", readSubscription);
    } catch (const DecodingError& error) {
        throw badRequest(error);
    }
    for (const std::optional<qint64>& minute : { next.quietFromMinute, next.quietToMinute }) {
        if (minute && (*minute < 0 || *minute >= 1440))
            throw Problem(400, u"bad_request"_s, u"Quiet hours are minutes of a day, 0 to 1439."_s);
    }
    next.revision = m_settings.revision + 1;
    m_settings = next;
    return notificationSettings();
}

qint64 DevBackend::addAlert(const QString& integrationId, const QString& typeId, bool announce)
{
    const Integration* source = nullptr;
    for (const Integration& i : m_integrations) {
        const AppDef* app = findApp(i.provider);
        const bool fits = integrationId.isEmpty() ? (app && !app->alerts.isEmpty()) : i.id == integrationId;
        if (fits) {
            source = &i;
            break;
        }
    }
    if (!source)
        throw Problem(404, u"not_found"_s, u"No connection can send this alert."_s);
    QString type = typeId;
    if (type.isEmpty()) {
        const AppDef* app = findApp(source->provider);
        type = app && !app->alerts.isEmpty() ? app->alerts.first().id : u"notice"_s;
    }
    const qint64 seq = m_alerts.isEmpty() ? 1 : m_alerts.last().seq + 1;
    Alert alert = makeAlert(*source, type, seq, now(), u"alert-"_s + QString::number(m_alertCounter++));
    alert.alert = announce;
    m_alerts.append(alert);
    return seq;
}

// --- Sign-in and tokens.

bool DevBackend::isValidChallenge(const QString& challenge)
{
    // An S256 challenge: base64url of 32 bytes, without padding.
    if (challenge.size() != 43)
        return false;
    return std::all_of(challenge.begin(), challenge.end(), [](QChar c) {
        return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'-'
            || c == u'_';
    });
}

QString DevBackend::issueCode(const QString& challenge)
{
    const QString code = randomSecret(u"code_"_s);
    m_codes.insert(code, Code { challenge, now().addSecs(kCodeLifetimeSeconds) });
    return code;
}

QJsonObject DevBackend::exchangeCode(const QJsonObject& body)
{
    QString code;
    QString verifier;
    QString label;
    try {
        const JsonReader r(body, u"body"_s);
        code = r.string(u"code");
        verifier = r.string(u"verifier");
        label = r.string(u"label");
    } catch (const DecodingError& error) {
        throw badRequest(error);
    }
    // A code is spent by its first exchange, whether that succeeds or not.
    const auto found = m_codes.constFind(code);
    if (found == m_codes.cend())
        throw Problem(400, u"invalid_grant"_s, u"This sign-in code is unknown or was already used."_s);
    const Code pending = *found;
    m_codes.erase(found);
    if (pending.expiresAt <= now())
        throw Problem(400, u"invalid_grant"_s, u"This sign-in code has expired."_s);
    const QString challenge = base64url(QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256));
    if (challenge != pending.challenge)
        throw Problem(400, u"invalid_grant"_s, u"The proof key does not match this sign-in."_s);
    return QJsonObject { { u"token"_s, issueToken(label) }, { u"user"_s, user() } };
}

QString DevBackend::issueToken(const QString& label)
{
    const QString token = randomSecret(u"blt_"_s);
    m_tokens.insert(token, label);
    return token;
}

void DevBackend::acceptToken(const QString& token, const QString& label) { m_tokens.insert(token, label); }

// --- Update feed.

Release DevBackend::defaultRelease() const
{
    Release r;
    r.version = QStringLiteral(BL_VERSION);
    r.build = QByteArray(BL_BUILD).toLongLong();
    r.tag = u"v"_s + r.version;
    r.publishedAt = QDateTime(m_anchor.date().addDays(-1), QTime(12, 0), Qt::UTC);
    // The platform of the machine the server runs on, as the updater names its own.
    utsname names {};
    r.platform = u"linux-"_s + (uname(&names) == 0 ? QString::fromLocal8Bit(names.machine) : u"x86_64"_s);
    r.minimumSystemVersion = u"0.0"_s;
    r.filename = u"Brightledger-"_s + r.version + u".tar.gz"_s;
    r.artifact
        = "Bright Ledger " + r.version.toUtf8() + " (" + QByteArray::number(r.build) + ") placeholder artifact\n";
    return r;
}

std::optional<QJsonObject> DevBackend::latestManifest() const
{
    if (!m_release)
        return std::nullopt;
    const Release& r = *m_release;
    QUrl download = m_base;
    download.setPath(m_base.path() + u"downloads/"_s + r.filename);
    QJsonObject o { { u"version"_s, r.version }, { u"build"_s, r.build }, { u"tag"_s, r.tag },
        { u"publishedAt"_s, isoTime(r.publishedAt) }, { u"platform"_s, r.platform },
        { u"minimumSystemVersion"_s, r.minimumSystemVersion }, { u"filename"_s, r.filename },
        { u"url"_s, download.toString(QUrl::FullyEncoded) }, { u"size"_s, qint64(r.artifact.size()) },
        { u"sha256"_s, QString::fromLatin1(QCryptographicHash::hash(r.artifact, QCryptographicHash::Sha256).toHex()) },
        { u"mandatory"_s, r.mandatory } };
    if (r.withNotes)
        o.insert(u"notes"_s, m_base.resolved(QUrl(u"releases/"_s + r.version)).toString());
    return o;
}

} // namespace bl::dev
