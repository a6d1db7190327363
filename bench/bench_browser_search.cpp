// Typing a search into the widget browser: a 300-metric catalogue, ten keystrokes, each timed on
// the main thread from the key to the pane drawn again through Qt's backing store.
#include "bench_ratio.h"

#include "panes/browser/widget_browser_pane.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>

using namespace bl;
using namespace Qt::StringLiterals;

namespace {

constexpr double frameBudget = 1.0 / 120;

// 30 apps of 10 metrics each, in 5 groups.
QList<ConnectorCategoryGroup> catalogue()
{
    const QStringList words { u"revenue"_s, u"orders"_s, u"visitors"_s, u"refunds"_s, u"signups"_s, u"churn"_s,
        u"stars"_s, u"issues"_s, u"latency"_s, u"storage"_s };
    QList<ConnectorCategoryGroup> groups;
    for (int g = 0; g < 5; ++g) {
        ConnectorCategoryGroup group { u"group%1"_s.arg(g), u"Group %1"_s.arg(g), {} };
        for (int e = 0; e < 6; ++e) {
            ConnectorEntry entry;
            entry.id = u"app%1_%2"_s.arg(g).arg(e);
            entry.name = u"App %1 %2"_s.arg(g).arg(e);
            entry.tagline = u"Payments, subscriptions and invoices"_s;
            entry.status = u"available"_s;
            for (int m = 0; m < 10; ++m) {
                MetricDescriptor metric;
                metric.id = u"m%1"_s.arg(m);
                metric.label = words.at(m) + u" per day"_s;
                metric.shortLabel = words.at(m);
                metric.unit = m % 3 == 0 ? MetricUnit::currency : MetricUnit::count;
                metric.granularities = { Granularity::day };
                metric.supportsSeries = m % 4 != 3;
                metric.methodology = u"Counted daily."_s;
                entry.metrics.append(metric);
            }
            group.connectors.append(entry);
        }
        groups.append(group);
    }
    return groups;
}

void typeSearch(benchmark::State& state)
{
    WidgetBrowserPane pane(nullptr);
    pane.resize(720, 420);
    const QList<ConnectorCategoryGroup> groups = catalogue();
    QList<ConnectorEntry> entries;
    for (const ConnectorCategoryGroup& g : groups)
        entries.append(g.connectors);
    pane.model().setCategoryGroups(groups);
    pane.model().setState({ WidgetCatalogueModel::State::Loaded { entries } });
    pane.show();
    QApplication::processEvents();
    pane.repaint();
    const QString typed = u"revenue pe"_s; // ten keystrokes
    std::vector<double> keystrokes;
    for (auto _ : state) {
        pane.setQuery(QString());
        pane.repaint();
        double total = 0;
        for (const QChar c : typed) {
            const double start = threadCpuSeconds();
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(pane.searchField(), &press);
            pane.repaint();
            const double spent = threadCpuSeconds() - start;
            keystrokes.push_back(spent);
            total += spent;
        }
        state.SetIterationTime(total);
    }
    state.counters["ratio"] = median(keystrokes) / frameBudget;
}
BENCHMARK(typeSearch)->Iterations(20)->UseManualTime();

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    return runBenchmarksWithRatios(argc, argv, [](const RecordingReporter& reporter) {
        if (const auto value = reporter.counter("typeSearch/iterations:20/manual_time", "ratio"))
            printRatio("browser search keystroke", *value, 0.5);
    });
}
