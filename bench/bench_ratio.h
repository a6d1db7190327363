#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

// "ratio: <row> = <value> (goal <= <goal>)" on stdout: the line scripts/bench collects.
inline void printRatio(const char* row, double value, double goal)
{
    std::printf("ratio: %s = %.2f (goal <= %g)\n", row, value, goal);
    (void)std::fflush(stdout);
}

// CPU time of the calling thread: a measurement that waits for a busy machine's cores does not
// count the wait.
inline double threadCpuSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

inline double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    const auto middle = values.begin() + std::ptrdiff_t(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

// Prints the usual table and keeps each run's counters, so that main() can print the ratios the
// benchmarks measured.
class RecordingReporter : public benchmark::ConsoleReporter {
public:
    // Colours only on a terminal, as the library's own reporter does.
    RecordingReporter()
        : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular)
    {
    }

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred)
                continue;
            for (const auto& [name, counter] : run.counters)
                m_counters[run.benchmark_name()][name] = counter.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // Nothing when the benchmark did not run (a filter left it out).
    std::optional<double> counter(const std::string& benchmark, const std::string& name) const
    {
        const auto run = m_counters.find(benchmark);
        if (run == m_counters.end())
            return std::nullopt;
        const auto found = run->second.find(name);
        if (found == run->second.end())
            return std::nullopt;
        return found->second;
    }

private:
    std::map<std::string, std::map<std::string, double>> m_counters;
};

// main() for a benchmark that reports ratios: runs everything with the recording reporter, then
// calls `report` with it.
template <class F> int runBenchmarksWithRatios(int argc, char** argv, F&& report)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    report(reporter);
    benchmark::Shutdown();
    return 0;
}
