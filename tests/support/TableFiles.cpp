// SPDX-License-Identifier: Apache-2.0
#include <Glarn/RootPath.h>
#include <support/TableFiles.h>
#include <support/Wait.h>

#include <stdexcept>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>

namespace Testing {

// Looks at a table from outside its writer: by mapping its files, by counting their allocated
// blocks, and by posing as a reader whose reports the test dictates. QueueImage copies what it
// needs out of short-lived mappings, while ScriptedReader blocks in the event loop until the
// writer responds, and throws if patience runs out.
MappedFile::MappedFile(std::filesystem::path const& path) : size_(file_size(path)) {
  // Closed when the constructor returns; the mapping stays valid without it.
  Orvo::Fd const file(::open(path.c_str(), O_RDWR | O_CLOEXEC));
  void* const base = ::mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_SHARED, file.get(), 0);
  if (base == MAP_FAILED)
    throw std::runtime_error("cannot map " + path.string());
  base_ = static_cast<char*>(base);
}

MappedFile::~MappedFile() { ::munmap(base_, size_); }

char* MappedFile::at(std::size_t offset, std::size_t length) const {
  if (offset + length > size_)
    throw std::out_of_range("past the end of a mapped file");
  return base_ + offset;
}

std::uint64_t residentBytesOf(std::filesystem::path const& file) {
  struct stat status{};
  // st_blocks counts 512-byte units, so holes add nothing; a file that cannot be examined counts
  // as 0.
  return ::stat(file.c_str(), &status) == 0 ? status.st_blocks * 512 : 0;
}

std::uint64_t residentBytes(std::filesystem::path const& directory) {
  std::uint64_t bytes = 0;
  for (auto const& entry : std::filesystem::directory_iterator(directory))
    bytes += residentBytesOf(entry.path());
  return bytes;
}

QueueImage::QueueImage(std::filesystem::path const& directory) {
  MappedFile const first(directory / "conquer.1");
  minSeq = first.get<std::uint64_t>(16);
  numReaders = first.get(24);
  generation = first.get(32);
  corralStart = first.get<std::uint64_t>(40);
  corralEnd = first.get<std::uint64_t>(48);

  // The first file's header is read before this, because it tells which of the two files holds the
  // current entries.
  MappedFile const current(directory / (first.get(36) == 0 ? "conquer.1" : "conquer.2"));
  capacity = current.get(60);
  // Entries are 12 bytes, sequence then slot: entry 2 has its sequence at 92 and its slot at 100.
  for (std::size_t i = 0; i < current.get(64); ++i)
    entries.push_back({current.get<std::uint64_t>(68 + 12 * i), current.get(76 + 12 * i)});
}

ScriptedReader::ScriptedReader(Orvo::Platform::DebugHandler& handler, std::string const& tableName,
                               std::uint64_t sequence)
    : ReaderKickSm(handler, Glarn::RootPath(handler, tableName, false)) {
  doConnect();
  report(sequence);
}

void ScriptedReader::report(std::uint64_t sequence) {
  sequence_ = sequence;
  // Cleared before sending, so that an earlier acknowledgement cannot end the wait.
  acknowledged_ = false;
  sendSequence(sequence);
  if (!eventually([this] { return acknowledged_; }))
    throw std::runtime_error("the writer did not acknowledge");
}

void ScriptedReader::sleep() {
  walked_ = false;
  conquerEnabledIs(true);
  doConquer();
  if (!eventually([this] { return walked_; }))
    throw std::runtime_error("the queue was not walked");
}

std::uint64_t ScriptedReader::doProcessNotifications() {
  // Nothing is consumed: the last reported sequence is returned again, however far the queue has
  // moved on.
  walked_ = true;
  return sequence_;
}

} // namespace Testing
