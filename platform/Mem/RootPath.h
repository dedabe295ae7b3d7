// SPDX-License-Identifier: Apache-2.0
#pragma once

#if __cplusplus < 202002L
#error "The Mld library needs C++20 or later: compile with -std=c++20"
#endif

#include <Orvo/Debug.h>
#include <Orvo/System.h>

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

namespace Mem {

/// The directory under which root paths made from now on lie; the default unless one is named. The
/// first process that needs it makes it, closed to others.
void baseDirectoryIs(std::string directory);
std::string baseDirectory();
/// After the effective user, in a place that no other user can make first: /run/mld for root, and
/// mld in the user's runtime directory /run/user/<uid> for any other. A user without a runtime
/// directory gets /dev/shm/mld-<uid>, which another user can take first.
std::string defaultBaseDirectory();

/// Files that lie beside those of a table.
inline constexpr char const* ulmoFileName = "ulmo";
inline constexpr char const* lastOwnerFileName = "last-owner";
inline constexpr char const* corruptionFileName = "corruption-detected";

/// Why a file of a table could not be had. A file that is missing or empty belongs to a table that
/// its writer has yet to make, or is making anew: a follower gets over that by itself, so it is no
/// failure. One that is there and refused, for want of access, descriptors or memory, is.
struct Absence {
  bool refused;
  std::string text;

  /// The level to log it at: 0 is for failures.
  unsigned level() const { return refused ? 0 : 1; }
};

/// The directory of one table, and the only way to the files in it.
///
/// A name is outside input. One that is absolute, holds a control character (NUL among them) or has
/// an empty, "." or ".." component reaches no file. The base directory and every directory below it
/// must be real directories of the effective user that no one else may write in; otherwise another
/// user could choose what a table holds, so the way is refused (see explain()). What is created is
/// closed to other users. Only an owner's root path, that of a shared table's writer, makes the
/// directory or removes anything; on any other the removals do nothing.
class RootPath : public Orvo::Debuggable {
public:
  /// Touches no file. An owner's name must pass checkName().
  RootPath(Orvo::Platform::DebugHandler& handler, std::string name, bool owner);
  RootPath(RootPath const&) = default;
  RootPath& operator=(RootPath const&) = default;
  virtual ~RootPath() = default;

  std::string const& path() const { return path_; }
  std::string const& stringValue() const { return path_; }
  std::string const& base() const { return base_; }
  std::string const& name() const { return name_; }
  bool owner() const { return owner_; }
  virtual char const* socknamePrefix() const { return "shmem"; }

  /// Throws Orvo::InvalidInitializeException if the name cannot be that of a shared table.
  void checkName() const;
  bool hasValidName() const;

  /// Why the way to the table is refused, naming the directory, its owner and the reason, if it is;
  /// else the system's text for `error`.
  std::string explain(int error) const;
  /// Why the file cannot be opened for reading, naming the directory or the file that fails and the
  /// reason, unless it opens or is simply not there.
  std::optional<std::string> openError(std::string const& file) const;
  /// Why the file, found empty or not at all, could not be had, naming it.
  Absence absence(std::string const& file) const;

  /// These three give a closed descriptor and set errno when they fail, to EACCES if refused.
  Orvo::Fd openDirectory() const;
  Orvo::Fd makeDirectory() const;
  /// Opens a regular file with the flags of open(2).
  Orvo::Fd openFile(std::string const& file, int flags) const;

  /// The first page of a file, if it can be read.
  std::optional<std::string> readFile(std::string const& file) const;
  /// Others see the old contents or the new, never a part. Sets errno when it fails.
  bool replaceFile(std::string const& file, std::string_view contents) const;
  bool hasFile(std::string const& file) const;
  /// Whether the name still leads to the file that was opened.
  bool hasFile(std::string const& file, int opened) const;
  void removeFile(std::string const& file) const;

  /// Removes the directory if nothing is left in it.
  void cleanup() const;

private:
  Orvo::Fd descend(std::string_view name, bool create, std::string* refusal = nullptr) const;

  std::string base_;
  std::string name_;
  std::string path_;
  bool owner_;
};

std::ostream& operator<<(std::ostream& out, RootPath const& root);

} // namespace Mem
