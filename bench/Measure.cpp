// SPDX-License-Identifier: Apache-2.0
#include "Measure.h"

#include <Orvo/System.h>

#include <algorithm>
#include <fstream>
#include <thread>

#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Bench {
namespace {

char const* remark(bool met) { return met ? "" : ": missed"; }

/// A figure that misses its goal stands out in the table.
std::string marked(std::string const& figure, bool met) {
  return met ? figure : "**" + figure + "**";
}

std::string processor() {
  std::ifstream cpuinfo("/proc/cpuinfo");
  for (std::string line; std::getline(cpuinfo, line);)
    if (line.starts_with("model name"))
      return line.substr(line.find(':') + 2);
  return "an unknown processor";
}

// Clang defines `__VERSION__` as well, so its own macro is tested first.
constexpr char const* compiler =
#ifdef __clang__
    "Clang " __clang_version__;
#else
    "GCC " __VERSION__;
#endif

} // namespace

std::string grouped(double figure) {
  std::string const digits = fmt::format("{:.0f}", figure);
  std::string result;
  for (std::size_t at = 0; at < digits.size(); ++at) {
    // A comma goes where a multiple of three digits is left: 1234567 gets one before index 1, with
    // six left, and one before index 4, with three, for 1,234,567.
    if (at != 0 && (digits.size() - at) % 3 == 0)
      result += ',';
    result += digits[at];
  }
  return result;
}

double privateBytes() {
  // Otherwise a new store could settle in what an earlier one has freed, and count as nothing.
  ::malloc_trim(0);
  double total = 0, resident = 0, shared = 0;
  std::ifstream("/proc/self/statm") >> total >> resident >> shared;
  // A file that cannot be read leaves the zeros in place, and is caught here.
  check(resident > 0, "/proc/self/statm gives no size");
  // The file counts in pages: 5000 resident and 1200 shared, at 4096 bytes each, give 15,564,800.
  return (resident - shared) * ::getpagesize();
}

double fileBytes(std::filesystem::path const& directory) {
  double bytes = 0;
  for (auto const& file : std::filesystem::recursive_directory_iterator(directory)) {
    struct stat status{};
    Orvo::checked("stat", file.path().native(),
                  [&] { return ::stat(file.path().c_str(), &status); });
    // `st_blocks` counts allocated blocks of 512 bytes, so a 1 GiB file with 8 of them adds 4096.
    bytes += static_cast<double>(status.st_blocks) * S_BLKSIZE;
  }
  return bytes;
}

double median(Samples samples) {
  std::ranges::sort(samples);
  // Three samples give index 1, the middle; four give index 2, the upper of the two middle ones.
  // With none, `at` throws.
  return samples.at(samples.size() / 2);
}

double tenthPercentile(Samples samples) {
  std::ranges::sort(samples);
  // Twenty samples give index 2, with two before it; fewer than ten give the least.
  return samples.at(samples.size() / 10);
}

void Report::ratio(Row const& row, Samples const& ours, Samples const& other) {
  ratio(row, median(ours), median(other));
}

void Report::ratio(Row const& row, double ours, double other) {
  double const figure = other / ours;
  // The unrounded quotient is judged, so 0.996 against a goal of 1 misses though it prints as
  // 1.00. Above 1, ours took less time.
  bool const met = figure >= row.goal;
  fmt::print("{:<34}{:>7.2f}  (at least {:.2f}{})  {:.0f} ns against {:.0f} ns\n", row.name, figure,
             row.goal, remark(met), ours * 1e9, other * 1e9);
  // Kept for `printTable`, which shows only the results that were added before it is called.
  ratios_ += fmt::format("| {} | {} | {} | {} | {} | {:.2f} |\n", row.what, row.against,
                         grouped(ours * 1e9), grouped(other * 1e9),
                         marked(fmt::format("{:.2f}", figure), met), row.goal);
}

void Report::amount(Row const& row, double figure) {
  // Without a goal nothing can be missed, so the figure stays unmarked.
  bool const met = row.goal == 0 || figure <= row.goal;
  fmt::print("{:<34}{:>7.1f}", row.name, figure);
  if (row.goal != 0)
    fmt::print("  (at most {}{})", row.goal, remark(met));
  fmt::print("\n");
  amounts_ +=
      fmt::format("| {} | {} | {} |\n", row.what, marked(fmt::format("{:.1f}", figure), met),
                  row.goal == 0 ? "" : fmt::format("{}", row.goal));
}

void Report::printTable(std::size_t sources, std::string_view commit) const {
  fmt::print("\nAt {} sources, on {} with {} threads; {}; commit {}.\n\n",
             grouped(static_cast<double>(sources)), processor(),
             std::thread::hardware_concurrency(), compiler, commit);
  if (!ratios_.empty())
    fmt::print("| | against | ours, ns | theirs, ns | ratio | goal |\n"
               "|---|---|--:|--:|--:|--:|\n{}\n",
               ratios_);
  if (!amounts_.empty())
    fmt::print("| | figure | goal |\n|---|--:|--:|\n{}", amounts_);
}

} // namespace Bench
