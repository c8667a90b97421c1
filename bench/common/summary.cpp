/*
 * Sorts a copy of the samples and reads the figures off by rank.
 */
#include "summary.h"

#include <algorithm>
#include <cmath>

namespace qv::bench {

double percentile(const std::vector<double>& sorted, double p) {
  // Ranks count from 1: the median of 4 samples is rank 2, the lower middle one, and p99 of 40 is
  // ceil(39.6), the largest. The clamp keeps the index inside the vector.
  const auto rank = static_cast<size_t>(std::ceil(p / 100.0 * static_cast<double>(sorted.size())));
  return sorted[std::clamp<size_t>(rank, 1, sorted.size()) - 1];
}

std::optional<Summary> summarize(std::vector<double> samples) {
  if (samples.empty()) return std::nullopt;
  std::sort(samples.begin(), samples.end());
  return Summary{.count = samples.size(),
                 .min = samples.front(),
                 .median = percentile(samples, 50),
                 .p99 = percentile(samples, 99),
                 .max = samples.back()};
}

}  // namespace qv::bench
