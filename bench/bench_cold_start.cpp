// Cold start: from starting the application's process to its panel on screen, against a bare Qt
// Widgets application started the same way on the same machine. Both run as child processes with
// the platform scripts/bench gives them; the application signs nothing in and talks to no server.
#include "bench_ratio.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <vector>

namespace {

// Seconds from start until a line of the child's output contains `marker`; the child is then ended.
double timeUntil(const QString& program, const QProcessEnvironment& environment, const QByteArray& marker)
{
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer timer;
    timer.start();
    child.start(program, {});
    QByteArray seen;
    while (!seen.contains(marker) && child.state() != QProcess::NotRunning && timer.elapsed() < 30'000) {
        child.waitForReadyRead(50);
        seen += child.readAll();
    }
    const double seconds = double(timer.nsecsElapsed()) * 1e-9;
    child.kill();
    child.waitForFinished(5'000);
    return seen.contains(marker) ? seconds : -1;
}

QProcessEnvironment appEnvironment(const QTemporaryDir& home)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : { "HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR" })
        environment.insert(QString::fromLatin1(name), home.path());
    // The panel's opening is logged once the coordinator has started and the panel is shown.
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("brightledger.notch.info=true"));
    return environment;
}

std::vector<double> g_app;
std::vector<double> g_bare;

void BM_ColdStartApp(benchmark::State& state)
{
    for (auto _ : state) {
        QTemporaryDir home;
        const double seconds
            = timeUntil(QStringLiteral(BL_APP_EXECUTABLE), appEnvironment(home), QByteArrayLiteral("notch: expand"));
        if (seconds < 0) {
            state.SkipWithError("the application did not open its panel");
            return;
        }
        state.SetIterationTime(seconds);
        g_app.push_back(seconds);
    }
}
BENCHMARK(BM_ColdStartApp)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_ColdStartBareQtApp(benchmark::State& state)
{
    for (auto _ : state) {
        const double seconds = timeUntil(QStringLiteral(BL_BARE_APP_EXECUTABLE),
            QProcessEnvironment::systemEnvironment(), QByteArrayLiteral("painted"));
        if (seconds < 0) {
            state.SkipWithError("the bare application did not paint");
            return;
        }
        state.SetIterationTime(seconds);
        g_bare.push_back(seconds);
    }
}
BENCHMARK(BM_ColdStartBareQtApp)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (!g_app.empty() && !g_bare.empty())
        printRatio("cold start to the first panel / bare Qt widget app", median(g_app) / median(g_bare), 3);
    return 0;
}
