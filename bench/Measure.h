#pragma once

// Timing, checking and reporting.

#include <Orvo/Debug.h>
#include <Orvo/Util.h>

#include <string>
#include <string_view>
#include <vector>

namespace Bench {

/// Each figure is the median of so many rounds.
inline constexpr int rounds = 3;

/// The seconds after which another process is taken to hang.
inline constexpr double patience = 120;

double secondsFor(auto const& work) {
  double const start = Orvo::time();
  work();
  return Orvo::time() - start;
}

/// The mean time of `operation` over the items.
double secondsForEach(auto const& items, auto const& operation) {
  double const seconds = secondsFor([&] {
    for (auto const& item : items)
      operation(item);
  });
  return seconds / static_cast<double>(items.size());
}

/// A wrong result ends the run.
inline void check(bool right, char const* otherwise) {
  if (!right) [[unlikely]]
    Orvo::raise<Orvo::Exception>("wrong result: {}", otherwise);
}

/// Repeated measurements of one thing.
using Samples = std::vector<double>;

double median(Samples samples);

/// Prints each result as it comes, and keeps its figure for the summary.
class Report {
public:
  /// The samples are the seconds for one operation, round by round. The figure is the median of
  /// the other's time over ours.
  void ratio(std::string_view name, Samples const& ours, Samples const& other, double atLeast);
  void amount(std::string_view name, double figure, double atMost);
  void amount(std::string_view name, double figure);

  /// One line `<name> <figure>` for each result.
  void printSummary() const;

private:
  std::string summary_;
};

} // namespace Bench
