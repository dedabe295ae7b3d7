#include "Measure.h"

#include <algorithm>
#include <functional>

namespace Bench {
namespace {

char const* remark(bool met) { return met ? "" : ": missed"; }

} // namespace

double median(Samples samples) {
  std::ranges::sort(samples);
  return samples.at(samples.size() / 2);
}

void Report::ratio(std::string_view name, Samples const& ours, Samples const& other,
                   double atLeast) {
  Samples ratios(ours.size());
  std::ranges::transform(other, ours, ratios.begin(), std::divides());
  double const figure = median(ratios);
  fmt::print("{:<32}{:>7.2f}  (at least {:.2f}{})  {:.0f} ns against {:.0f} ns\n", name, figure,
             atLeast, remark(figure >= atLeast), median(ours) * 1e9, median(other) * 1e9);
  summary_ += fmt::format("{} {:.2f}\n", name, figure);
}

void Report::amount(std::string_view name, double figure, double atMost) {
  fmt::print("{:<32}{:>7.1f}  (at most {}{})\n", name, figure, atMost, remark(figure <= atMost));
  summary_ += fmt::format("{} {:.1f}\n", name, figure);
}

void Report::amount(std::string_view name, double figure) {
  fmt::print("{:<32}{:>7.1f}\n", name, figure);
  summary_ += fmt::format("{} {:.1f}\n", name, figure);
}

void Report::printSummary() const { fmt::print("\n{}", summary_); }

} // namespace Bench
