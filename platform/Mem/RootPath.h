#pragma once

#include <Orvo/Debug.h>
#include <Orvo/System.h>

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

namespace Mem {

/// The directory under which root paths made from now on lie. The default is in /dev/shm.
void baseDirectoryIs(std::string directory);
std::string const& baseDirectory();

/// Files that lie beside those of a table.
inline constexpr char const* ulmoFileName = "ulmo";
inline constexpr char const* lastOwnerFileName = "last-owner";
inline constexpr char const* corruptionFileName = "corruption-detected";

/// The directory of one table, and the only way to the files in it.
///
/// A name is outside input. One that is absolute, or has a NUL or an empty, "." or ".." component,
/// reaches no file, and no symbolic link is followed below the base directory. What is created is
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

  /// These three give a closed descriptor and set errno when they fail.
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
  Orvo::Fd descend(std::string_view name, bool create) const;

  std::string base_;
  std::string name_;
  std::string path_;
  bool owner_;
};

std::ostream& operator<<(std::ostream& out, RootPath const& root);

} // namespace Mem
