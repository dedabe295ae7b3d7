// SPDX-License-Identifier: Apache-2.0
#include <Mem/Pages.h>
#include <Mem/RootPath.h>
#include <Orvo/Format.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <ostream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Mem {
namespace {

// Leads from a base directory down to one table's files, one path component at a time. Opening,
// replacing and removing files, and the lookups behind them, go through descend(), which checks
// the name and then calls enter() per directory, so that each step starts from the descriptor the
// previous one checked. Failures travel in errno, which is why helpers save and restore it around
// further system calls. When a caller wants words instead of a number, the walk is repeated with a
// string that collects the reason.
constexpr mode_t directoryMode = 0700;
constexpr mode_t fileMode = 0600;

// Unset means that baseDirectory() works out the default afresh on each call. A RootPath copies
// the result when it is constructed, so a later change does not move it.
std::optional<std::string>& baseDirectorySetting() {
  static std::optional<std::string> directory;
  return directory;
}

Orvo::Fd openAt(int directory, char const* name, int flags) {
  return Orvo::Fd(
      Orvo::uninterrupted([&] { return ::openat(directory, name, flags | O_CLOEXEC, fileMode); }));
}

/// Why a directory on the way to a table is not to be trusted, or an empty text. Another user who
/// owns it, or may write in it, could put files of their choosing in the table's place.
std::string distrust(int parent, char const* name, Orvo::Fd const& opened) {
  // The caller still needs the errno of its failed open, which the stat calls below may overwrite.
  int const error = errno;
  struct stat status{};
  // An open directory is judged through its descriptor, so the answer holds for the very directory
  // that will be used. Only when the open failed is the name itself looked at, to tell a symbolic
  // link from other causes.
  bool const known = opened ? ::fstat(opened.get(), &status) == 0
                            : ::fstatat(parent, name, &status, AT_SYMLINK_NOFOLLOW) == 0;
  errno = error;
  uid_t const self = ::geteuid();
  if (!known || (!opened && !S_ISLNK(status.st_mode)))
    return {};
  if (S_ISLNK(status.st_mode))
    return fmt::format("it is a symbolic link, owned by user {}", status.st_uid);
  if (status.st_uid != self)
    return fmt::format("it belongs to user {}, not to user {}", status.st_uid, self);
  // Mode 0755 passes, since 0755 & 0022 is 0. Mode 0775 leaves 0020 and is refused, as is 1777:
  // the sticky bit makes no difference.
  if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    return fmt::format("user {} owns it, but others may write in it (mode {:04o})", self,
                       status.st_mode & 07777);
  return {};
}

Orvo::Fd enter(int parent, std::string const& name, std::string const& path, bool create,
               std::string* refusal) {
  // EEXIST is the usual case, or another process was quicker. Either way the directory goes
  // through the same checks as one made here.
  if (create && ::mkdirat(parent, name.c_str(), directoryMode) != 0 && errno != EEXIST)
    return {};
  Orvo::Fd directory = openAt(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
  std::string const why = distrust(parent, name.c_str(), directory);
  // A missing directory is not put into words, so that callers fall back on the system's text for
  // ENOENT.
  if (!directory && why.empty() && errno != ENOENT && refusal != nullptr)
    *refusal = fmt::format("cannot open {}: {}", path, std::strerror(errno));
  if (why.empty())
    return directory;
  if (refusal != nullptr)
    *refusal = fmt::format("{} is not safe to use: {}", path, why);
  errno = EACCES;
  return {};
}

// Makes what lies above the base directory; enter() makes the base itself. For /run/user/1000/mld
// it tries /, /run, /run/user and /run/user/1000. Results are ignored, because most of these exist
// already and a real failure shows when the base is made.
void makeAncestors(std::filesystem::path const& directory) {
  std::filesystem::path ancestor;
  for (auto const& component : directory.parent_path()) {
    ancestor /= component;
    ::mkdir(ancestor.c_str(), directoryMode);
  }
}

bool statAt(Orvo::Fd const& directory, std::string const& file, struct stat& status) {
  return directory && ::fstatat(directory.get(), file.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
}

bool writeAll(Orvo::Fd const& file, std::string_view contents) {
  while (!contents.empty()) {
    auto const written =
        Orvo::uninterrupted([&] { return ::write(file.get(), contents.data(), contents.size()); });
    if (written < 0)
      return false;
    // write() may take only part of the contents, so the loop goes on with the rest.
    contents.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

} // namespace

void baseDirectoryIs(std::string directory) { baseDirectorySetting() = std::move(directory); }

// After the effective user, so that a daemon that drops its rights finds its own. A name that
// anyone may make first, as in /dev/shm, would let another user stop the writer, so the default
// lies where only root or the user can make it: /run for root, the runtime directory for the
// others. The shared-memory directory is left for a user who has no runtime directory.
std::string defaultBaseDirectory() {
  uid_t const self = ::geteuid();
  if (self == 0)
    return "/run/mld";
  std::string const runtime = fmt::format("/run/user/{}", self);
  struct stat status{};
  // lstat() does not follow a link, so a symbolic link in this place does not count as the runtime
  // directory.
  if (::lstat(runtime.c_str(), &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == self)
    return runtime + "/mld";
  return fmt::format("/dev/shm/mld-{}", self);
}

std::string baseDirectory() { return baseDirectorySetting().value_or(defaultBaseDirectory()); }

RootPath::RootPath(Orvo::Platform::DebugHandler& handler, std::string name, bool owner)
    : Debuggable(handler),
      base_(baseDirectory()),
      name_(std::move(name)),
      path_(base_ + "/" + name_),
      owner_(owner) {
  // Other root paths may be constructed with a bad name; descend() then fails with EINVAL.
  if (owner_)
    checkName();
}

bool RootPath::hasValidName() const {
  // The added slashes let one search cover the start, middle and end of the name. An empty name
  // becomes "//", "/a" becomes "//a/" and ".." becomes "/../", all rejected, while "a..b" passes.
  std::string const delimited = "/" + name_ + "/";
  auto const has = [&](auto part) { return delimited.find(part) != std::string::npos; };
  // A control character, NUL among them, would live on in the directory's name and in every line
  // that shows it.
  return !Orvo::hasControls(name_) && !has("//") && !has("/./") && !has("/../");
}

void RootPath::checkName() const {
  if (!hasValidName())
    Orvo::raise<Orvo::InvalidInitializeException>("RootPath: {:?} is not a valid table name",
                                                  name_);
}

Orvo::Fd RootPath::descend(std::string_view name, bool create, std::string* refusal) const {
  if (!hasValidName()) {
    errno = EINVAL;
    return {};
  }
  if (create)
    makeAncestors(base_);
  std::string path = base_;
  Orvo::Fd directory = enter(AT_FDCWD, base_, path, create, refusal);
  for (auto const& component : std::filesystem::path(name)) {
    if (!directory)
      break;
    path += "/" + component.native();
    directory = enter(directory.get(), component.native(), path, create, refusal);
  }
  return directory;
}

std::string RootPath::explain(int error) const {
  std::string refusal;
  // Walks again without creating anything, just to collect the reason. This overwrites errno,
  // hence the error passed in.
  descend(name_, false, &refusal);
  return refusal.empty() ? std::strerror(error) : refusal;
}

std::optional<std::string> RootPath::openError(std::string const& file) const {
  if (openFile(file, O_RDONLY) || errno == ENOENT)
    return std::nullopt;
  int const error = errno;
  std::string refusal;
  // If the directory cannot be reached, it is to blame; otherwise the file itself is, with the
  // error saved from the first attempt.
  if (!descend(name_, false, &refusal))
    return refusal.empty() ? std::strerror(error) : refusal;
  return fmt::format("cannot open {}/{}: {}", path_, file, std::strerror(error));
}

Absence RootPath::absence(std::string const& file) const {
  if (auto error = openError(file))
    return {true, std::move(*error)};
  return {false,
          fmt::format("{}/{} {}", path_, file, hasFile(file) ? "is empty" : "does not exist")};
}

Orvo::Fd RootPath::openDirectory() const { return descend(name_, false); }

// Creates directories for an owner only; for others it equals openDirectory().
Orvo::Fd RootPath::makeDirectory() const { return descend(name_, owner_); }

Orvo::Fd RootPath::openFile(std::string const& file, int flags) const {
  Orvo::Fd const directory = (flags & O_CREAT) != 0 ? makeDirectory() : openDirectory();
  if (!directory)
    return {};
  // Without O_NONBLOCK, a pipe in the file's place would hang the open.
  Orvo::Fd opened = openAt(directory.get(), file.c_str(), flags | O_NOFOLLOW | O_NONBLOCK);
  struct stat status{};
  // Checked on the descriptor, after the open, so the name cannot come to mean something else in
  // between. Directories, pipes and devices end here with EINVAL.
  if (opened && ::fstat(opened.get(), &status) == 0 && !S_ISREG(status.st_mode)) {
    errno = EINVAL;
    return {};
  }
  return opened;
}

std::optional<std::string> RootPath::readFile(std::string const& file) const {
  Orvo::Fd const opened = openFile(file, O_RDONLY);
  if (!opened)
    return std::nullopt;
  // A single read fills at most one page, so a longer file is cut off there. An empty file gives
  // an empty string, not nullopt.
  std::string contents(pageSize_, '\0');
  auto const length =
      Orvo::uninterrupted([&] { return ::read(opened.get(), contents.data(), contents.size()); });
  if (length < 0)
    return std::nullopt;
  contents.resize(static_cast<std::size_t>(length));
  return contents;
}

bool RootPath::replaceFile(std::string const& file, std::string_view contents) const {
  Orvo::Fd const directory = makeDirectory();
  if (!directory)
    return false;
  // There is one owner, who reuses the draft that a crash left; the others may be many at once.
  std::string const draft = fmt::format(".{}.{}", file, owner_ ? 0 : ::getpid());
  ::unlinkat(directory.get(), draft.c_str(), 0);
  // O_EXCL insists on a new file. The rename comes only after all contents are written, and within
  // one directory it swaps the name in one step.
  Orvo::Fd const opened = openAt(directory.get(), draft.c_str(), O_WRONLY | O_CREAT | O_EXCL);
  if (opened && writeAll(opened, contents) &&
      ::renameat(directory.get(), draft.c_str(), directory.get(), file.c_str()) == 0)
    return true;
  int const error = errno;
  ::unlinkat(directory.get(), draft.c_str(), 0);
  errno = error;
  return false;
}

bool RootPath::hasFile(std::string const& file) const {
  struct stat status{};
  return statAt(openDirectory(), file, status);
}

bool RootPath::hasFile(std::string const& file, int opened) const {
  struct stat named{};
  struct stat held{};
  // A file put in place by replaceFile() has the same name but another inode, so this turns false.
  // The open descriptor keeps the old inode from being reused meanwhile.
  return statAt(openDirectory(), file, named) && ::fstat(opened, &held) == 0 &&
         named.st_dev == held.st_dev && named.st_ino == held.st_ino;
}

void RootPath::removeFile(std::string const& file) const {
  if (!owner_)
    return;
  Orvo::Fd const directory = openDirectory();
  if ((!directory || ::unlinkat(directory.get(), file.c_str(), 0) != 0) && errno != ENOENT)
    ORVO_TRACE(0, "RootPath::removeFile() {}/{}: {}", path_, file, std::strerror(errno));
}

void RootPath::cleanup() const {
  if (!owner_)
    return;
  std::filesystem::path const name(name_);
  // For "a/b" this opens a below the base and removes b; for "t" the parent is empty and the walk
  // stops at the base. A directory that still holds something makes unlinkat() fail, which is
  // ignored.
  if (Orvo::Fd const parent = descend(name.parent_path().native(), false))
    ::unlinkat(parent.get(), name.filename().c_str(), AT_REMOVEDIR);
}

std::ostream& operator<<(std::ostream& out, RootPath const& root) { return out << root.path(); }

} // namespace Mem
