// SPDX-License-Identifier: Apache-2.0
#include "Damage.h"

#include <Glarn/BucketTable.h>
#include <Glarn/ConquerTable.h>
#include <Glarn/SlotTable.h>
#include <Orvo/System.h>
#include <support/TableFiles.h>

#include <fcntl.h>
#include <unistd.h>

namespace Fuzzing {
namespace {

namespace fs = std::filesystem;
using Testing::MappedFile;
using SlotHeader = Glarn::SlotTable::Header;
using Queue = Glarn::Conquer;

// Spoils the files of a table on disk in ways chosen by a fuzzer's input, and can save and restore
// such a set of files. A damaging step picks a file and a kind of edit, works out from the file's
// own header where its fields and elements lie, and then overwrites a word, a sequence or a whole
// element, or changes the file's length. The checksum of the slots header is renewed afterwards,
// so that the damage gets past that check to the code behind it.
constexpr std::size_t wordSize = sizeof(std::uint32_t);
constexpr std::array fileNames{"slots", "buckets", "conquer.1", "conquer.2", "ulmo"};

/// A file as a header and an array.
struct Layout {
  std::size_t headerSize;
  std::size_t elementSize;
  std::size_t elements;

  // The index comes from a single byte, so only the first 256 elements can be hit. With no
  // elements it is 0, which gives the offset just past the header.
  std::size_t anyElement(Input& input) const {
    return headerSize + elementSize * input.below(elements);
  }

  /// Most of what steers the code lies at the end of a header and at the start of a slot.
  std::size_t anyWord(Input& input) const {
    // Even choices hit the header and odd ones an element; 4 and 5 lift the limit to the likely
    // part, which makes a third of the picks reach anywhere.
    unsigned const choice = input.below(6);
    bool const anywhere = choice >= 4;
    auto const among = [&](std::size_t bytes, std::size_t likelyBytes) {
      return wordSize * input.below((anywhere ? bytes : std::min(bytes, likelyBytes)) / wordSize);
    };
    // Counts back from the header's last word: in a header of 64 bytes the likely offsets run from
    // 60 down to 12.
    if (choice % 2 == 0)
      return headerSize - wordSize - among(headerSize, 13 * wordSize);
    std::size_t const element = anyElement(input);
    return element + among(elementSize, sizeof(Glarn::Slot));
  }
};

/// As the file itself tells it, which earlier damage may have made untrue.
Layout layoutOf(std::string_view name, MappedFile const& file) {
  auto const fitted = [&](std::size_t headerSize, std::size_t elementSize, std::size_t elements) {
    // A spoilt slot size may be 0, which would divide by zero in the next line, or so large that
    // no element fits.
    elementSize = std::clamp<std::size_t>(elementSize, wordSize, 256);
    // Only elements that the file really has room for count, however many its header claims.
    std::size_t const room = (file.bytes().size() - headerSize) / elementSize;
    return Layout{headerSize, elementSize, std::min(elements, room)};
  };
  if (name == "slots") {
    auto const header = file.get<SlotHeader>(0);
    // Adding in size_t keeps a damaged count of 4294967295 from wrapping round to 0.
    return fitted(sizeof header, header.slotSize, header.numSlots.value + std::size_t{1});
  }
  if (name == "buckets") {
    auto const header = file.get<Glarn::BucketTable::Header>(0);
    return fitted(sizeof header, sizeof(Glarn::SlotLink), header.numBuckets.value);
  }
  if (name == "ulmo")
    return fitted(wordSize, wordSize, 0);
  return fitted(offsetof(Queue::Header, table) + Queue::NotificationTable::entriesOffset,
                sizeof(Queue::Notification),
                file.get<Queue::Header>(0).table.currentPos.load() + std::size_t{1});
}

enum class Edit { small, nudge, flip, terminator, huge, any, hugeSequence, clone, length, count };

std::uint32_t edited(Edit edit, std::uint32_t word, Input& input) {
  switch (edit) {
  case Edit::small:
    return input.next();
  // Moves the value by -128 to 127, wrapping at either end, which suits off-by-one errors in links
  // and counts.
  case Edit::nudge:
    return word + input.next<std::int8_t>();
  case Edit::flip:
    return word ^ (1U << input.below(32));
  case Edit::terminator:
    return Glarn::SlotLink::terminator(input.next());
  case Edit::huge:
    // Lands within 256 of the top: a byte of 0 gives 4294967295, and 255 gives 4294967040.
    return ~std::uint32_t{input.next()};
  default:
    return input.next<std::uint32_t>();
  }
}

void overwrite(MappedFile& file, Layout const& layout, Edit edit, Input& input) {
  // Copies a whole element over another, so each looks sound by itself while two now claim the
  // same content or links.
  if (edit == Edit::clone) {
    std::size_t const from = layout.anyElement(input);
    std::size_t const to = layout.anyElement(input);
    for (std::size_t i = 0; i < layout.elementSize; i += wordSize)
      file.set(to + i, file.get(from + i));
    return;
  }
  std::size_t const offset = layout.anyWord(input);
  if (edit == Edit::hugeSequence)
    file.set<std::uint64_t>(offset, ~std::uint64_t{input.next()});
  else
    file.set(offset, edited(edit, file.get(offset), input));
}

void changeLength(fs::path const& path, Input& input, InUse inUse) {
  std::size_t const length = file_size(path);
  // Either any length up to 65535, which may also grow the file, or up to 255 bytes cut from its
  // end, stopping at 0.
  std::size_t const wanted = input.flag() ? input.next<std::uint16_t>()
                                          : length - std::min<std::size_t>(length, input.next());
  // Touching a mapped page that lies wholly beyond the file's end raises SIGBUS, so a file in use
  // may only grow.
  if (inUse == InUse::yes && wanted < length)
    return;
  // A wanted length of 1 stands for a missing file.
  if (wanted == 1)
    remove(path);
  else
    resize_file(path, wanted);
}

} // namespace

TableImage::TableImage(fs::path const& directory) {
  for (char const* name : fileNames)
    files_[name] = MappedFile(directory / name).bytes();
}

void TableImage::install(fs::path const& directory) const {
  create_directories(directory);
  for (auto const& file : files_) {
    // Opening without O_TRUNC means the file isn't cut to nothing first, which would pull the
    // pages from under whoever has it mapped.
    Orvo::Fd const fd(::open((directory / file.first).c_str(), O_WRONLY | O_CREAT, 0600));
    Orvo::checked("write", file.first,
                  [&] { return ::write(fd.get(), file.second.data(), file.second.size()); });
  }
}

void damage(fs::path const& directory, Input& input, InUse inUse) {
  // Repeated names set the odds: out of 11, slots has 4, conquer.1 has 3, buckets has 2 and the
  // others 1 each.
  std::string_view const name =
      input.oneOf({"slots", "buckets", "conquer.1", "conquer.2", "ulmo", "slots", "slots", "slots",
                   "conquer.1", "conquer.1", "buckets"});
  fs::path const path = directory / name;
  // Drawn before looking at the file, so a missing one uses up the same two bytes of input and
  // later choices stay aligned.
  auto const edit = input.pick<Edit>();
  if (!exists(path) || is_empty(path))
    return;
  if (edit == Edit::length)
    return changeLength(path, input, inUse);

  MappedFile file(path);
  try {
    // Remembered to tell whether the edit hit the checksum itself; if it did, the wrong value must
    // stay.
    std::uint32_t const checksum = name == "slots" ? file.get<SlotHeader>(0).hash : 0;
    overwrite(file, layoutOf(name, file), edit, input);
    // The checksum follows its fields, unless it is itself what was to be spoilt.
    if (name == "slots" && file.get<SlotHeader>(0).hash == checksum)
      file.set(offsetof(SlotHeader, hash), file.get<SlotHeader>(0).checksum());
  } catch (std::out_of_range const&) {
    // The file is too short to have that field.
  }
}

} // namespace Fuzzing
