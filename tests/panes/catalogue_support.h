/*
 * Builds catalogue entries with predictable texts and scripts the development server to return
 * them, or an error, for GET v1/connectors. Metrics go into entries, entries into groups, and
 * catalogueAnswer() turns the groups into the JSON reply that serveCatalogue() installs.
 */
#pragma once

#include "backend/connector_catalogue.h"
#include "devserver/dev_server.h"

#include <QJsonArray>
#include <QJsonObject>

namespace bl::test {

inline MetricDescriptor catalogueMetric(const QString& id, MetricUnit unit = MetricUnit::count,
    QList<Granularity> granularities = { Granularity::day }, bool series = true)
{
    MetricDescriptor m;
    // Texts derive from the id so tests can predict them: "mrr" gives "mrr label", "MRR" and "How
    // mrr is counted."
    m.id = id;
    m.label = id + QStringLiteral(" label");
    m.shortLabel = id.toUpper();
    m.unit = unit;
    m.granularities = std::move(granularities);
    m.supportsSeries = series;
    m.methodology = QStringLiteral("How ") + id + QStringLiteral(" is counted.");
    return m;
}

inline ConnectorEntry catalogueEntry(const QString& id, QList<MetricDescriptor> metrics,
    const QStringList& connections = {}, const QString& status = QStringLiteral("available"))
{
    ConnectorEntry e;
    e.id = id;
    // Only the first letter is raised, "stripe" becoming "Stripe". The id must not be empty, as
    // at(0) needs a character.
    e.name = id.at(0).toUpper() + id.mid(1);
    e.category = QStringLiteral("payments");
    e.authMode = QStringLiteral("oauth");
    e.status = status;
    e.metrics = std::move(metrics);
    for (const QString& c : connections)
        e.connections.append({ c, QStringLiteral("Account ") + c, QStringLiteral("connected") });
    return e;
}

// One answer to a catalogue request: these groups.
inline dev::ScriptedAnswer catalogueAnswer(const QList<ConnectorCategoryGroup>& groups)
{
    QJsonArray categories;
    for (const ConnectorCategoryGroup& g : groups)
        categories.append(g.toJson());
    return dev::ScriptedAnswer::reply(200,
        QJsonObject {
            { QStringLiteral("version"), QStringLiteral("1") }, { QStringLiteral("categories"), categories } });
}

// Answers every catalogue request with these groups from now on.
inline void serveCatalogue(dev::DevServer& server, const QList<ConnectorCategoryGroup>& groups)
{
    // Clearing first makes the new groups replace the earlier answer. Scripts set for other paths
    // go too, so add those afterwards.
    server.clearScripts();
    server.script(QStringLiteral("GET"), QStringLiteral("v1/connectors"), catalogueAnswer(groups).sticky());
}

// Every catalogue request fails with a 500 until the scripts are replaced, for example by
// serveCatalogue().
inline void failCatalogue(dev::DevServer& server)
{
    server.clearScripts();
    server.script(QStringLiteral("GET"), QStringLiteral("v1/connectors"),
        dev::ScriptedAnswer::problem(500, QStringLiteral("down"), QStringLiteral("Down")).sticky());
}

} // namespace bl::test
