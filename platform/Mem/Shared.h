// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <Mem/Local.h>
#include <Mem/RootPath.h>
#include <Orvo/System.h>

#include <cerrno>
#include <cstdint>
#include <string>

namespace Mem {

/// A region that maps one file under a root path, for its writer or for a reader.
///
/// Neither the file nor the mapping ever gets shorter, so an address that was once inside the
/// region stays readable until the mapping moves or is detached. A failed attach or resize returns
/// null and sets errorText(); after a failed resize the old mapping is still there.
class Shared : public Local {
public:
  Shared(Orvo::Platform::DebugHandler& handler, RootPath const& root, std::string name);

  /// Maps the first `size` bytes, in place of any earlier mapping, and discards nothing. A writer
  /// lengthens a shorter file, and makes a missing one if `create`; a reader changes no file.
  void* attach(std::uint32_t size, Mode mode, bool create = true);

  /// What a writer does with the memory that a file holds beyond its new size.
  enum class Tail { giveBack, keep };

  /// Returns the base address, which may move when the region grows. A writer reserves the space
  /// that it gains, and frees whatever the file holds beyond `size`, which then reads as zero,
  /// unless it keeps that for `giveBackBeyond`.
  void* resize(std::uint32_t size, Tail tail = Tail::giveBack);

  /// A writer frees whatever the file holds beyond `size`.
  void giveBackBeyond(std::uint32_t size) const;

  int detach();

  /// The length of the file now, attached or not; 0 if there is none. It costs a system call.
  std::uint32_t fileSize() const;
  /// The bytes of memory behind the attached file, holes left out. It costs a system call.
  std::uint64_t backedBytes() const;
  std::uint32_t memSize() const { return fileSize(); }
  /// What to say when memSize() is 0: that there is no file, or why it cannot be opened.
  Absence absence() const { return root_.absence(name_); }
  /// Whether the last failed attach found the file gone, or shorter than what it was to map, as a
  /// writer leaves it for an instant while it makes the table.
  bool foundUnmade() const { return errorCode() == ENOENT || errorCode() == ENODATA; }

  /// The attached file's descriptor, -1 if none. Locks that stand for a follower's life lie on it,
  /// so that they need no descriptor of their own.
  int descriptor() const { return file_.get(); }

  /// Whether the file that is attached is still the one that bears its name.
  bool inPlace() const { return root_.hasFile(name_, file_.get()); }
  void removeFile() const { root_.removeFile(name_); }
  std::string const& getFilename() const override { return filename_; }

private:
  void* cover(std::uint32_t size);

  RootPath root_;
  std::string name_;
  std::string filename_;
  Orvo::Fd file_;
  Mode mode_ = Mode::readOnly;
};

} // namespace Mem
