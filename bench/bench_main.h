#pragma once

#include <benchmark/benchmark.h>

// main() for a benchmark that needs a Qt application object (event loop, or fonts for text).
template <class App> int runBenchmarks(int argc, char** argv)
{
    App app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
