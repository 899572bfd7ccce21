#pragma once
// The figures of benchmarks that run each measurement several times: every
// run's figure by measurement name, and their median for the final table.

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace vrd::bench {

inline std::map<std::string, std::vector<double>>& Figures() {
    static std::map<std::string, std::vector<double>> figures;
    return figures;
}

inline double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? -1 : values[values.size() / 2];
}

// The median of a measurement's runs; -1 when it never ran.
inline double MedianOf(const std::string& name) {
    auto it = Figures().find(name);
    return it == Figures().end() ? -1 : Median(it->second);
}

}  // namespace vrd::bench
