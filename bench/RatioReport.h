#pragma once
// A benchmark main that prints one ratio of two benchmarks' times after the usual table.
#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace benchsupport {

// Prints "label = numerator / denominator" with the given digits when both ran.
inline int RunAndPrintRatio(int argc, char** argv, const std::string& numerator, const std::string& denominator,
                            const char* label, int digits) {
    benchmark::Initialize(&argc, argv);
    struct Collect : benchmark::ConsoleReporter {
        std::map<std::string, double> t;
        void ReportRuns(const std::vector<Run>& runs) override {
            for (auto& r : runs) t[r.benchmark_name()] = r.GetAdjustedRealTime();
            ConsoleReporter::ReportRuns(runs);
        }
    } rep;
    benchmark::RunSpecifiedBenchmarks(&rep);
    auto d = rep.t.find(denominator), n = rep.t.find(numerator);
    if (d != rep.t.end() && n != rep.t.end() && d->second > 0)
        std::printf("%s = %.*f\n", label, digits, n->second / d->second);
    return 0;
}

}  // namespace benchsupport
