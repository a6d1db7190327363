#pragma once

#include <benchmark/benchmark.h>

#include <functional>

// main() for a benchmark that needs a Qt application object (event loop, or fonts for text);
// `afterRun` runs once the benchmarks are done.
template <class App> int runBenchmarks(int argc, char** argv, const std::function<void()>& afterRun = {})
{
    App app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    if (afterRun)
        afterRun();
    benchmark::Shutdown();
    return 0;
}
