#pragma once
// A console reporter that also keeps the items per second of every run by
// benchmark name, so that a program can print ours / SQLite ratios at the end.

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace vrd::bench {

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            auto it = run.counters.find("items_per_second");
            if (it != run.counters.end()) rates[run.benchmark_name()] = it->second.value;
        }
    }
    std::map<std::string, double> rates;
};

}  // namespace vrd::bench
