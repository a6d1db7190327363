/*
 * Writes the app catalogue and the user's connections as JSON, and carries out the steps that
 * create, rename and delete a connection. The write helpers turn records into objects, while the
 * DevBackend methods look records up in m_integrations and m_sessions and throw a Problem for
 * requests they refuse. Connecting takes two calls: startConnect stores a pending session and
 * hands out a link, then approveConnect turns that session into an integration with its
 * subscriptions. In between, connectStatus and connectSession report how far it has got. Changes
 * to the subscriptions also raise m_settings.revision.
 */
#include "devserver/dev_backend.h"

#include "devserver/catalogue.h"
#include "devserver/dev_backend_support.h"
#include "devserver/seeded.h"

using namespace Qt::StringLiterals;

namespace bl::dev {

namespace {

    // Used both for the expiresIn value sent to the client and for the check in
    // connectSessionState, so the two cannot disagree. A link approved 599 seconds after startedAt
    // still works; at 600 it has expired.
    constexpr qint64 kLinkLifetimeSeconds = 600;

    QJsonArray writeStrings(const QStringList& list) { return QJsonArray::fromStringList(list); }

    // --- Catalogue records, written field by field.

    QJsonObject writeField(const FieldDef& f)
    {
        QJsonObject o { { u"key"_s, f.key }, { u"label"_s, f.label }, { u"type"_s, f.type },
            { u"required"_s, f.required } };
        putOptional(o, u"placeholder"_s, f.placeholder);
        putOptional(o, u"help"_s, f.help);
        putOptional(o, u"pattern"_s, f.pattern);
        // Left out when there are no choices, so a reader has to take a missing list as an empty
        // one.
        if (!f.options.isEmpty()) {
            QJsonArray options;
            for (const auto& [value, label] : f.options)
                options.append(QJsonObject { { u"value"_s, value }, { u"label"_s, label } });
            o.insert(u"options"_s, options);
        }
        putOptional(o, u"default"_s, f.defaultValue);
        return o;
    }

    // Parameters go through writeField, so they have the same JSON shape as an app's connection
    // fields. The granularities are the same four for each metric and have to be names that
    // bucketSeconds knows, or result() would answer them as unsupported.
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

    // These are the app's defaults. subscriptionsFor copies defaultEnabled and minIntervalSeconds
    // from the same AlertDef into each connection's own subscription.
    QJsonObject writeAlertDefinition(const AlertDef& a)
    {
        return QJsonObject { { u"id"_s, a.id }, { u"kind"_s, a.kind }, { u"label"_s, a.label },
            { u"shortLabel"_s, a.shortLabel }, { u"severity"_s, a.severity }, { u"methodology"_s, a.methodology },
            { u"defaultEnabled"_s, a.defaultEnabled }, { u"userConfigurable"_s, a.userConfigurable },
            { u"minIntervalSeconds"_s, a.minIntervalSeconds } };
    }

    // Takes the connections as a ready array and so needs no backend state; catalogue() passes an
    // empty one as a placeholder and replaces it on each request.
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
        // Fields and metrics are written even when empty, whereas notifications is left out for an
        // app without alerts.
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

} // namespace

// --- Catalogue and connections.

QJsonArray DevBackend::connectionsOf(const QString& provider) const
{
    // The short form of a connection, for nesting in a catalogue entry; writeIntegration gives the
    // full record. An app with no connections gets an empty array.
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
        // Filled in the order of apps(), because the loop below pairs the two lists by index.
        QList<QJsonObject> out;
        for (const AppDef& app : apps())
            out.append(writeEntry(app, {}));
        return out;
    }();
    QJsonArray groups;
    // Groups follow the order of categories(), and the apps inside them the order of apps(). A
    // category without apps still gets a group, with an empty connectors array.
    for (const CategoryDef& category : categories()) {
        QJsonArray entries;
        for (qsizetype k = 0; k < apps().size(); ++k) {
            if (apps().at(k).category != category.id)
                continue;
            // A copy, so replacing the connections leaves the shared static entry as it was.
            QJsonObject entry = written.at(k);
            entry.insert(u"connections"_s, connectionsOf(apps().at(k).id));
            entries.append(entry);
        }
        groups.append(
            QJsonObject { { u"id"_s, category.id }, { u"label"_s, category.label }, { u"connectors"_s, entries } });
    }
    return QJsonObject { { u"version"_s, u"2025.1"_s }, { u"categories"_s, groups } };
}

QJsonArray DevBackend::integrations() const
{
    QJsonArray out;
    for (const Integration& i : m_integrations)
        out.append(writeIntegration(i));
    return out;
}

// Returns a reference into m_integrations, valid only until that list next changes. An unknown id
// throws, so callers can use the result without a check.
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
    // Looked up before the body is read, so an unknown id answers 404 even when the body is wrong
    // too. If reading the label throws, the old label stays.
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
    // The connection's subscriptions go with it, or the settings would keep naming an id that is
    // gone. The revision moves only if the settings really changed.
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
    // The counter gives each session its own draw from the seed. It advances only after the checks
    // above, so a refused attempt uses up no number. Sixteen digits keep the whole 64-bit value.
    session.id = hexId(u"cs_"_s, Seeded(m_seed, u"connect-"_s + QString::number(m_connectCounter++)).next(), 16);
    session.connectorId = connectorId;
    session.state = u"pending"_s;
    session.startedAt = now();
    m_sessions.append(session);
    return QJsonObject { { u"url"_s, m_base.resolved(QUrl(u"connect/"_s + session.id)).toString() },
        { u"connectorId"_s, connectorId }, { u"expiresIn"_s, kLinkLifetimeSeconds } };
}

// Expiry is worked out on reading rather than stored: an old session still says pending in
// m_sessions and is reported as expired. Read the state through this method, not from the field. A
// connected session stays connected however old it is.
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
    // Sessions are appended as they start, so walking backwards finds the latest attempt. If an
    // app was connected earlier and a new link is open, the answer is pending.
    for (auto it = m_sessions.rbegin(); it != m_sessions.rend(); ++it) {
        if (it->connectorId != connectorId)
            continue;
        QJsonObject o { { u"state"_s, connectSessionState(*it) } };
        putOptional(o, u"integrationId"_s, it->integrationId);
        return o;
    }
    return QJsonObject { { u"state"_s, u"none"_s } };
}

// Gives the connector id and the current state, in that order, or nothing for an unknown session.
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
        // Approving the same link twice returns the first integration instead of making a second
        // one.
        if (state == u"connected"_s)
            return *session.integrationId;
        if (state == u"expired"_s)
            throw Problem(410, u"expired"_s, u"This link has expired. Start connecting again from the app."_s);
        Integration made
            = makeIntegration(session.connectorId, unusedCompany(session.id), false, u"connect-"_s + session.id);
        made.createdAt = now();
        made.lastSyncedAt = now();
        m_integrations.append(made);
        // The new connection brings the default subscriptions of its app. An app without alerts
        // adds none and leaves the revision alone.
        const QList<Subscription> added = subscriptionsFor(made);
        if (!added.isEmpty()) {
            m_settings.subscriptions.append(added);
            ++m_settings.revision;
        }
        // Set once the integration is stored. State and integrationId change together, because the
        // early return above dereferences integrationId for a connected session.
        session.state = u"connected"_s;
        session.integrationId = made.id;
        return made.id;
    }
    throw Problem(404, u"not_found"_s, u"This link is not known."_s);
}

QString DevBackend::connectDirectly(const QString& connectorId)
{
    // startConnect appends its session at the end, which is why last() is the one to approve. If
    // it throws for an unknown or coming-soon app, nothing is approved.
    startConnect(connectorId);
    return approveConnect(m_sessions.last().id);
}

} // namespace bl::dev
