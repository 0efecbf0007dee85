#ifndef BENCHREPORT_H
#define BENCHREPORT_H

// Shared main() for the benchmark programs: runs the benchmarks with the console output,
// then prints, for every benchmark named "<group>/<way>", its median time and its ratio
// to every other way of the same group, all measured in the same run.
//
// Use: define the benchmarks, then QN_BENCH_MAIN().

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace qnbench {

// The least of the repetitions: a benchmark that computes it as the statistic "min"
// (QN_BENCHMARK_WAY does) has its best run in the summary too. On a shared or virtual
// machine a pause of the host lands in single runs; the best run is the one it spared.
inline double least(const std::vector<double>& values)
{
    return values.empty() ? 0.0 : *std::min_element(values.begin(), values.end());
}

// Keeps the median time of every benchmark in milliseconds (the single run when there are no
// repetitions), and its best run when it computes one, by its full name, for a summary at
// the end.
class MedianReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const bool aggregate = run.run_type == Run::RT_Aggregate;
            const std::string name = run.run_name.str();
            const double ms = run.GetAdjustedRealTime() * unitToMs(run.time_unit);
            if (aggregate && run.aggregate_name == "min")
                m_best[name] = ms;
            if (aggregate && run.aggregate_name != "median")
                continue;
            if (!aggregate && m_medians.count(name))
                continue;
            m_medians[name] = ms;
        }
    }

protected:
    std::map<std::string, double> m_medians;
    std::map<std::string, double> m_best;

private:
    static double unitToMs(benchmark::TimeUnit unit)
    {
        switch (unit) {
        case benchmark::kNanosecond:
            return 1e-6;
        case benchmark::kMicrosecond:
            return 1e-3;
        case benchmark::kMillisecond:
            return 1.0;
        default:
            return 1e3;
        }
    }
};

// Prints, for every "<group>/<way>", its median and its ratio to every other way of the group;
// then the same for the best runs, when the benchmarks compute them.
class RatioReporter : public MedianReporter {
public:
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        printGroups(m_medians, "median wall time per iteration");
        if (!m_best.empty())
            printGroups(m_best, "best run of the repetitions");
    }

private:
    static void printGroups(const std::map<std::string, double>& values, const char* what)
    {
        std::map<std::string, std::vector<std::pair<std::string, double>>> groups;
        for (const auto& entry : values) {
            const std::string& name = entry.first;
            const size_t slash = name.find('/');
            const std::string group = slash == std::string::npos ? name : name.substr(0, slash);
            const std::string way
                = slash == std::string::npos ? std::string() : name.substr(slash + 1);
            groups[group].push_back({ way, entry.second });
        }
        std::printf("\nSummary (%s; ratio = other way / this way)\n", what);
        for (const auto& group : groups) {
            std::printf("  %s\n", group.first.c_str());
            for (const auto& way : group.second) {
                std::printf("    %-34s %10.3f ms", way.first.c_str(), way.second);
                for (const auto& other : group.second) {
                    if (other.first == way.first)
                        continue;
                    std::printf("   x%.2f vs %s", other.second / way.second, other.first.c_str());
                }
                std::printf("\n");
            }
        }
    }
};

// Every benchmark here is timed in milliseconds and has its best run computed beside the
// median, for the summaries above: b->Apply(qnbench::inMsWithBestRun).
inline void inMsWithBestRun(benchmark::internal::Benchmark* b)
{
    b->Unit(benchmark::kMillisecond)->ComputeStatistics("min", least);
}

} // namespace qnbench

// Registers one way of a group, "<group>/<way>": QN_BENCHMARK_WAY("decode/ours", decodeOurs).
#define QN_BENCHMARK_WAY(name, ...)                                                                \
    BENCHMARK(__VA_ARGS__)->Name(name)->Apply(qnbench::inMsWithBestRun)

#define QN_BENCH_MAIN()                                                                            \
    int main(int argc, char** argv)                                                                \
    {                                                                                              \
        benchmark::Initialize(&argc, argv);                                                        \
        qnbench::RatioReporter reporter;                                                           \
        benchmark::RunSpecifiedBenchmarks(&reporter);                                              \
        benchmark::Shutdown();                                                                     \
        return 0;                                                                                  \
    }

#endif // BENCHREPORT_H
