#pragma once

#include <benchmark/benchmark.h>

namespace qm::bench {

// Runs the benchmarks the command line chooses; the caller makes the
// application object they need first.
inline int runChosenBenchmarks(int& argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace qm::bench
