// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <Orvo/Debug.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace Testing {

/// Collects the texts of the log lines written while it lives, in place of printing them.
class LogCapture {
public:
  LogCapture()
      : previous_(Orvo::Platform::logSinkIs([this](Orvo::Platform::LogRecord const& line) {
          lines_.emplace_back(line.text);
          levels_.push_back(line.level);
        })) {}
  LogCapture(LogCapture const&) = delete;
  LogCapture& operator=(LogCapture const&) = delete;
  ~LogCapture() { Orvo::Platform::logSinkIs(previous_); }

  std::vector<std::string> const& lines() const { return lines_; }

  bool contains(std::string_view piece) const {
    return std::ranges::any_of(
        lines_, [&](std::string const& line) { return line.find(piece) != std::string::npos; });
  }

  /// The level of the first line that holds the piece, if any does.
  std::optional<unsigned> levelOf(std::string_view piece) const {
    for (std::size_t i = 0; i < lines_.size(); ++i) {
      if (lines_[i].find(piece) != std::string::npos)
        return levels_[i];
    }
    return std::nullopt;
  }

private:
  std::vector<std::string> lines_;
  std::vector<unsigned> levels_;
  Orvo::Platform::LogSink previous_;
};

} // namespace Testing
