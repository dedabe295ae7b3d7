// SPDX-License-Identifier: Apache-2.0
#pragma once

// Timing, checking and reporting.

#include <Orvo/Debug.h>
#include <Orvo/Util.h>

#include <filesystem>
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
/// A whole number with commas between its thousands.
std::string grouped(double figure);
/// The value that a tenth of the samples lie below.
double tenthPercentile(Samples samples);

/// The resident memory of this process that no file holds.
double privateBytes();
/// Of all files under the directory. Holes do not count.
double fileBytes(std::filesystem::path const& directory);

/// What a result measures, in the words of the table.
struct Row {
  std::string_view name;
  std::string_view what;
  std::string_view against;
  double goal;
};

/// Prints each result as it comes, and the table of all of them at the end.
class Report {
public:
  /// The samples are the seconds of one operation, round by round. The figure is the quotient of
  /// the two medians, so that it can be checked against the times printed beside it.
  void ratio(Row const& row, Samples const& ours, Samples const& other);
  /// The same, for two figures that are already formed.
  void ratio(Row const& row, double ours, double other);
  /// A figure that is better the lower it is; a goal of 0 is none.
  void amount(Row const& row, double figure);

  /// The table in Markdown, with the size, the machine and the build that made it.
  void printTable(std::size_t sources, std::string_view commit) const;

private:
  std::string ratios_;
  std::string amounts_;
};

} // namespace Bench
