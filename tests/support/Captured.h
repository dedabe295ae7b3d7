// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <Orvo/System.h>

#include <string>

namespace Testing {

/// A descriptor to print to, and what has been written to it.
class Captured {
public:
  Captured();

  int fd() const { return fd_.get(); }
  std::string text() const;

  /// The text as JSON without white space, or "invalid JSON: " and the text.
  std::string json() const;

private:
  Orvo::Fd fd_;
};

} // namespace Testing
