/*
 * Measures how long a backend's catalogue reply takes to turn from JSON bytes into records. One
 * builder fills the records in memory and serialises them with their own toJson, so the payload
 * has the shape those records write. Both benchmarks make their bytes before the timed loop and
 * read the same buffer in each iteration. They share one size, 200 entries, at which the parse
 * time can be set against the full decode.
 */
#include "backend/api_client.h"
#include "backend/connector_catalogue.h"

#include <benchmark/benchmark.h>

using namespace bl;
using namespace Qt::StringLiterals;

namespace {

// A catalogue the size of a busy backend's: groups × entries, each entry with metrics,
// parameters, credential fields and connections.
QByteArray catalogueOf(int groupCount, int entriesPerGroup, int metricsPerEntry)
{
    // One field serves twice: as the credential field of each entry and as the parameter of each
    // metric. With 8 metrics an entry therefore carries it 9 times, options and pattern included.
    AuthField param { u"repo"_s, u"Repository"_s, u"text"_s, true, u"owner/name"_s, u"Which repository"_s,
        u"^[\\w.-]+/[\\w.-]+$"_s, QList<AuthFieldOption> { { u"a"_s, u"A"_s }, { u"b"_s, u"B"_s } }, std::nullopt };
    ConnectorCatalogue catalogue { u"2025-06-01"_s, {} };
    for (int g = 0; g < groupCount; ++g) {
        ConnectorCategoryGroup group { u"group%1"_s.arg(g), u"Group %1"_s.arg(g), {} };
        for (int e = 0; e < entriesPerGroup; ++e) {
            ConnectorEntry entry;
            // Both indices go into the id, so app3_2 occurs once in the catalogue, while the name
            // "App 2" comes back in each group.
            entry.id = u"app%1_%2"_s.arg(g).arg(e);
            entry.name = u"App %1"_s.arg(e);
            entry.category = group.id;
            entry.tagline = u"Payments, subscriptions and invoices for online businesses"_s;
            entry.docsUrl = u"https://docs.example.com/apps/%1"_s.arg(entry.id);
            entry.dashboardUrl = u"https://dashboard.example.com/"_s;
            entry.accentColor = u"#635BFF"_s;
            entry.keywords = QList<QString> { u"billing"_s, u"revenue"_s, u"subscriptions"_s };
            entry.authMode = u"oauth2"_s;
            entry.oauth = ConnectorOAuth { { u"Read charges"_s, u"Read customers"_s }, false, std::nullopt };
            entry.fields = { param };
            entry.status = u"available"_s;
            entry.minAppVersion = u"1.0.0"_s;
            entry.connections = { { u"int_%1"_s.arg(e), u"Main shop"_s, u"ok"_s } };
            for (int m = 0; m < metricsPerEntry; ++m) {
                MetricDescriptor metric;
                metric.id = u"metric%1"_s.arg(m);
                metric.label = u"Monthly recurring revenue %1"_s.arg(m);
                metric.shortLabel = u"MRR"_s;
                metric.unit = MetricUnit::currency;
                metric.granularities = { Granularity::day, Granularity::week, Granularity::month };
                metric.supportsSeries = true;
                metric.supportsCompare = true;
                metric.keywords = QList<QString> { u"mrr"_s };
                metric.params = QList<AuthField> { param };
                metric.methodology = u"Sum of active subscriptions normalised to a month, in minor units."_s;
                metric.linkTemplate = u"https://dashboard.example.com/{repo}/metrics"_s;
                entry.metrics.append(metric);
            }
            group.connectors.append(entry);
        }
        catalogue.categories.append(group);
    }
    // Compact output has no indentation, so the byte counts below measure content and not white
    // space.
    return QJsonDocument(catalogue.toJson()).toJson(QJsonDocument::Compact);
}

void decodeCatalogue(benchmark::State& state)
{
    const QByteArray bytes = catalogueOf(10, int(state.range(0)), 8);
    for (auto _ : state) {
        auto catalogue = detail::decodeReply<ConnectorCatalogue>(bytes);
        benchmark::DoNotOptimize(catalogue);
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
    // The 10 repeats the group count passed to catalogueOf above, and the two must change
    // together. Arguments 4 and 20 give 40 and 200 entries.
    state.counters["entries"] = double(10 * state.range(0));
    state.counters["kB"] = double(bytes.size()) / 1024.0;
}
BENCHMARK(decodeCatalogue)->Arg(4)->Arg(20)->Unit(benchmark::kMillisecond);

// The JSON parse alone, to tell the parser's share from the records' reading.
void parseCatalogueJson(benchmark::State& state)
{
    // The same arguments as in decodeCatalogue, so that at 20 both read equal bytes; a change to
    // one call belongs in the other too.
    const QByteArray bytes = catalogueOf(10, int(state.range(0)), 8);
    for (auto _ : state) {
        auto doc = QJsonDocument::fromJson(bytes);
        benchmark::DoNotOptimize(doc);
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(parseCatalogueJson)->Arg(20)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
