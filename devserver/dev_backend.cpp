#include "devserver/dev_backend.h"

#include "devserver/catalogue.h"
#include "devserver/dev_backend_support.h"
#include "devserver/seeded.h"

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace bl::dev {

namespace {

    const QStringList kCompanies = { u"Acme Inc"_s, u"Globex"_s, u"Initech"_s, u"Umbrella Labs"_s, u"Hooli"_s,
        u"Vandelay Industries"_s, u"Soylent Co"_s, u"Stark Studio"_s, u"Wayne Works"_s, u"Tyrell Systems"_s,
        u"Cyberdyne"_s, u"Pied Piper"_s };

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

} // namespace

// The base class is initialised first, so message is still whole when toStdString reads it; only
// afterwards is it moved into m_message.
Problem::Problem(int status, QString code, QString message)
    : std::runtime_error(message.toStdString())
    , m_status(status)
    , m_code(std::move(code))
    , m_message(std::move(message))
{
}

QJsonObject Problem::body() const { return QJsonObject { { u"code"_s, m_code }, { u"message"_s, m_message } }; }

// The Z is literal text, so the time must be turned to UTC first: 10:00 at +02:00 is written as
// 08:00:00.000Z.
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
    // The draws below come from one sequence, so adding, dropping or reordering one changes the
    // values after it for the same seed. The id is the first draw, and two connections therefore
    // need different salts.
    Seeded rng(m_seed, salt);
    Integration i;
    i.id = hexId(u"int_"_s, rng.next());
    i.provider = provider;
    i.label = company;
    i.accountLabel = company;
    i.status = failing ? u"auth_failed"_s : u"ok"_s;
    i.credentialHint = u"••••"_s + hexId(u""_s, rng.next(), 4).toUpper();
    if (app && app->hasCurrency)
        i.accountCurrency = rng.pick(currencies());
    if (app) {
        for (const MetricDef& m : app->metrics)
            i.availableMetrics.append(m.id);
    }
    i.enabledMetrics = i.availableMetrics;
    i.createdAt = wholeSeconds(m_anchor.addSecs(-qint64(rng.between(5, 400) * 86400)));
    if (failing) {
        i.lastErrorAt = m_anchor.addSecs(-qint64(rng.between(1, 48) * 3600));
        i.lastErrorCode = u"auth_failed"_s;
        // The last good sync lies ten minutes to two hours before the error, so a failing
        // connection never seems to have synced after it failed.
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
    // Walks the list once from a seeded start and wraps round: a start of 10 tries 10, 11, 0, 1
    // and so on. The start is given again only when all twelve names are taken.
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
    // A Fisher-Yates shuffle: each place, from the last down, swaps with a seeded place at or
    // below it.
    for (qsizetype k = others.size() - 1; k > 0; --k)
        others.swapItemsAt(k, rng.below(int(k + 1)));
    QStringList chosen { u"stripe"_s };
    chosen.append(others.mid(0, 3 + rng.below(3)));
    const bool secondStripe = rng.chance(0.5);
    const bool oneFailing = rng.chance(0.7);
    // Each connection is appended before the next is made, because unusedCompany looks in
    // m_integrations for the labels already taken. At most the last one chosen fails.
    for (qsizetype k = 0; k < chosen.size(); ++k) {
        const bool failing = oneFailing && k == chosen.size() - 1;
        m_integrations.append(
            makeIntegration(chosen.at(k), unusedCompany(chosen.at(k)), failing, u"integration-"_s + chosen.at(k)));
    }
    // Added after the loop, so the failing connection keeps its place at the end. Its own salt
    // gives it a different id from the first stripe connection.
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
    // One number from 1000 to 9999 and one name fill both the title and the url, so the two agree.
    const qint64 n = 1000 + rng.below(9000);
    const QString who = rng.pick(people());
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
    // Anything above "info" announces itself; an "info" alert does so about half the time. This
    // draw is the last, so skipping it shifts no other value.
    a.alert = a.severity != u"info"_s || rng.chance(0.5);
    return a;
}

void DevBackend::seedAlerts()
{
    // These pointers lead into m_integrations, which must not change while they are in use.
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
        // Alerts older than 36 hours count as read, and about three in ten of the newer ones do
        // too.
        alert.read = at < m_anchor.addSecs(-36 * 3600) || rng.chance(0.3);
        newestFirst.append(alert);
        at = at.addSecs(-qint64(rng.between(900, 36000)));
    }
    // The loop above went back in time, so numbering runs from its far end: of 40 alerts the
    // oldest gets 1 and the newest 40. That leaves m_alerts in ascending seq.
    qint64 seq = 0;
    for (auto it = newestFirst.rbegin(); it != newestFirst.rend(); ++it) {
        it->seq = ++seq;
        m_alerts.append(*it);
    }
    // Salts "alert-0" to count - 1 are used up, so addAlert goes on from count and does not repeat
    // an id's draws.
    m_alertCounter = count;
}

void DevBackend::seedSettings()
{
    Seeded rng(m_seed, u"settings");
    m_settings.revision = 1 + rng.below(5);
    m_settings.enabled = true;
    // Quiet hours may run past midnight: minute 1320 is 22:00 and minute 480 is 08:00 the next
    // morning.
    if (rng.chance(0.5)) {
        m_settings.quietFromMinute = 1320;
        m_settings.quietToMinute = 480;
    }
    for (const Integration& integration : m_integrations)
        m_settings.subscriptions.append(subscriptionsFor(integration));
}

} // namespace bl::dev
