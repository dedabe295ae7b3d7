// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <Mem/Pages.h>
#include <Mem/RootPath.h>
#include <support/TempDir.h>

namespace Testing {

/// A fresh directory that is the base directory of all tables while it lives.
class TableDir : public TempDir {
public:
  TableDir() { Mem::baseDirectoryIs(path()); }
  ~TableDir() { Mem::baseDirectoryIs(previous_); }

private:
  std::string previous_ = Mem::baseDirectory();
};

/// While it lives, regions are granted so many more requests for memory, and refused the next one.
class FailingMemory {
public:
  explicit FailingMemory(int granted = 0) : granted_(granted) {
    Mem::Pages::gateIs([this] { return granted_-- != 0; });
  }
  FailingMemory(FailingMemory const&) = delete;
  FailingMemory& operator=(FailingMemory const&) = delete;
  ~FailingMemory() { Mem::Pages::gateIs({}); }

  bool struck() const { return granted_ < 0; }

private:
  int granted_;
};

} // namespace Testing
