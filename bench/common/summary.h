// Order statistics of a benchmark's samples: pure functions, no state. Percentiles use the
// nearest-rank rule, so every figure printed is a value that was actually measured.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

namespace qv::bench {

struct Summary {
  size_t count = 0;
  double min = 0;
  double median = 0;
  double p99 = 0;
  double max = 0;
};

// Nothing for no samples.
std::optional<Summary> summarize(std::vector<double> samples);

// The nearest-rank percentile (0 < p <= 100) of sorted, non-empty samples.
double percentile(const std::vector<double>& sorted, double p);

}  // namespace qv::bench
