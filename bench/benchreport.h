#ifndef BENCHREPORT_H
#define BENCHREPORT_H

// Shared main() for the benchmark programs: runs the benchmarks with the console output,
// then prints, for every benchmark named "<group>/<way>", its median time and its ratio
// to every other way of the same group, all measured in the same run.
//
// Use: define the benchmarks, then QN_BENCH_MAIN().

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace qnbench {

// Keeps the median time of every benchmark in milliseconds (the single run when there are no
// repetitions), by its full name, for a summary at the end.
class MedianReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const bool aggregate = run.run_type == Run::RT_Aggregate;
            if (aggregate && run.aggregate_name != "median")
                continue;
            const std::string name = run.run_name.str();
            if (!aggregate && m_medians.count(name))
                continue;
            m_medians[name] = run.GetAdjustedRealTime() * unitToMs(run.time_unit);
        }
    }

protected:
    std::map<std::string, double> m_medians;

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

// Prints, for every "<group>/<way>", its median and its ratio to every other way of the group.
class RatioReporter : public MedianReporter {
public:
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::map<std::string, std::vector<std::pair<std::string, double>>> groups;
        for (const auto& entry : m_medians) {
            const std::string& name = entry.first;
            const size_t slash = name.find('/');
            const std::string group = slash == std::string::npos ? name : name.substr(0, slash);
            const std::string way
                = slash == std::string::npos ? std::string() : name.substr(slash + 1);
            groups[group].push_back({ way, entry.second });
        }
        std::printf("\nSummary (median wall time per iteration; ratio = other way / this way)\n");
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

} // namespace qnbench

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
