// Typing a search into the widget browser as the user gets it: a 300-metric catalogue, the pane
// at its size in the panel at scale 2, ten keystrokes, each timed on the main thread from the key
// through the layout and the paint it posts, flushed through Qt's backing store, until the event
// loop has nothing more to do.
#include "bench_ratio.h"
#include "bench_screen.h"

#include "panes/browser/widget_browser_pane.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QDeadlineTimer>
#include <QKeyEvent>
#include <QLineEdit>

#include <algorithm>
#include <cstdio>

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

// Counts the window's repaints: each backing-store sync starts with an update request to it.
struct SyncCounter : QObject {
    qint64 syncs = 0;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::UpdateRequest)
            ++syncs;
        return false;
    }
};

// Runs the event loop until the window has repainted since `syncsBefore` and no event is left.
void settle(const SyncCounter& counter, qint64 syncsBefore)
{
    const QDeadlineTimer deadline(2000);
    while (counter.syncs == syncsBefore) {
        if (deadline.hasExpired())
            qFatal("the pane painted nothing for 2 s");
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    while (dispatcher->processEvents(QEventLoop::AllEvents) && !deadline.hasExpired()) { }
}

void typeSearch(benchmark::State& state)
{
    WidgetBrowserPane pane(nullptr);
    // The browser's frame in the wide pane of the panel.
    pane.resize(828, 440);
    SyncCounter counter;
    pane.installEventFilter(&counter);
    const QList<ConnectorCategoryGroup> groups = catalogue();
    QList<ConnectorEntry> entries;
    for (const ConnectorCategoryGroup& g : groups)
        entries.append(g.connectors);
    pane.model().setCategoryGroups(groups);
    pane.model().setState({ WidgetCatalogueModel::State::Loaded { entries } });
    pane.show();
    pane.update();
    settle(counter, counter.syncs);
    const QString typed = u"revenue pe"_s; // ten keystrokes
    std::vector<double> keystrokes;
    std::vector<std::vector<double>> byKey(size_t(typed.size())); // each keystroke of the word over the runs
    for (auto _ : state) {
        pane.setQuery(QString());
        settle(counter, counter.syncs);
        double total = 0;
        for (qsizetype k = 0; k < typed.size(); ++k) {
            const QChar c = typed.at(k);
            const double start = threadCpuSeconds();
            const qint64 before = counter.syncs;
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(pane.searchField(), &press);
            settle(counter, before);
            const double spent = threadCpuSeconds() - start;
            keystrokes.push_back(spent);
            byKey[size_t(k)].push_back(spent);
            total += spent;
        }
        state.SetIterationTime(total);
    }
    state.counters["ratio"] = median(keystrokes) / frameBudget;
    // Most keystrokes narrow nothing ("revenu" to "revenue"); the few that change the cards cost most.
    double slowest = 0;
    for (const std::vector<double>& times : byKey)
        slowest = std::max(slowest, median(times));
    state.counters["slowest"] = slowest / frameBudget;
}
BENCHMARK(typeSearch)->Iterations(20)->UseManualTime();

} // namespace

int main(int argc, char** argv)
{
    // The pane as a high-density screen shows it.
    qputenv("QT_SCALE_FACTOR", "2");
    QApplication app(argc, argv);
    printPlatform();
    return runBenchmarksWithRatios(argc, argv, [](const RecordingReporter& reporter) {
        if (const auto value = reporter.counter("typeSearch/iterations:20/manual_time", "ratio"))
            printRatio(platformRow("browser search keystroke").c_str(), *value, 0.5);
        if (const auto value = reporter.counter("typeSearch/iterations:20/manual_time", "slowest"))
            std::printf("slowest of the ten keystrokes (median over the runs): %.2f of a frame\n", *value);
    });
}
