#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace qm::bench {

// Times of one run compared with each other: each ratio's two sides are
// measured in the same process, one after the other, on the same load. A
// benchmark run several times (repetitions) counts with its median run, so
// that one run slowed by other work on the machine does not make the ratio;
// run with --benchmark_enable_random_interleaving=true, the runs of both
// sides alternate and meet the same load.
struct Ratio
{
    std::string label;
    std::string measured;
    std::string floor;
    // None when 0.
    double goal = 0;
};

// The console output as usual, then one line per ratio.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    explicit RatioReporter(std::vector<Ratio> ratios)
        : m_ratios(std::move(ratios))
    {
    }

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                m_realTimes[run.run_name.function_name].push_back(run.GetAdjustedRealTime());
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        for (const Ratio& ratio : m_ratios) {
            const auto measured = m_realTimes.find(ratio.measured);
            const auto floor = m_realTimes.find(ratio.floor);
            if (measured == m_realTimes.end() || floor == m_realTimes.end())
                continue;
            const double measuredTime = median(measured->second);
            const double floorTime = median(floor->second);
            if (floorTime <= 0)
                continue;
            const double value = measuredTime / floorTime;
            std::printf("%s: %.2fx (%s %.2f / %s %.2f", ratio.label.c_str(), value, ratio.measured.c_str(),
                        measuredTime, ratio.floor.c_str(), floorTime);
            if (measured->second.size() > 1 || floor->second.size() > 1)
                std::printf(", medians of %zu and %zu runs", measured->second.size(), floor->second.size());
            std::printf(")");
            if (ratio.goal > 0)
                std::printf(", goal at most %.1fx%s", ratio.goal, value <= ratio.goal ? "" : ": OVER");
            std::printf("\n");
        }
        std::fflush(stdout);
    }

private:
    static double median(std::vector<double> times)
    {
        std::sort(times.begin(), times.end());
        const size_t middle = times.size() / 2;
        return times.size() % 2 == 1 ? times[middle] : (times[middle - 1] + times[middle]) / 2;
    }

    std::vector<Ratio> m_ratios;
    std::map<std::string, std::vector<double>> m_realTimes;
};

} // namespace qm::bench
