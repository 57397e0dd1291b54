#pragma once
// Times of one measured operation over a benchmark's rounds, in
// milliseconds, and the figures the update engine's benchmarks print.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <vector>

namespace zolmen::windows_updater::engine::bench {

using Clock = std::chrono::steady_clock;

inline double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Timings {
  std::vector<double> times;

  void Add(Clock::duration d) { times.push_back(Ms(d)); }
  double Median() { return At(times.size() / 2); }
  double Percentile(double p) { return At(static_cast<std::size_t>(static_cast<double>(times.size()) * p)); }
  double Best() { return At(0); }
  double Worst() { return At(times.size() - 1); }

 private:
  double At(std::size_t index) {
    std::sort(times.begin(), times.end());
    return times.empty() ? 0 : times[std::min(times.size() - 1, index)];
  }
};

}  // namespace zolmen::windows_updater::engine::bench
