// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <Glarn/MeasuredHeader.h>
#include <Glarn/RootPath.h>
#include <Orvo/Debug.h>
#include <Orvo/Exception.h>

#include <fmt/format.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace Glarn {

/// Where a reader keeps its mapping of one file, and where it counts the mapping's changes.
template <class Header>
struct ReaderMapping {
  Mem::SharedMemWrapper& segment;
  Header*& base;       ///< The mapping begins with the file's header.
  Mem::VerU32& mapped; ///< The count that the mapping covers.
  std::uint32_t& resizes;
  std::uint32_t& remaps; ///< The resizes that moved the mapping.
};

/// The texts in which one kind of file's remap reports. Each text is formatted with the same
/// arguments, and names by position those that it shows: {0} the file's name, {1} the root path,
/// {2} the count mapped so far, {3} the count wanted, {4} the bytes needed, {5} the file's size and
/// {6} the segment's error text.
struct RemapTexts {
  using Format = fmt::format_string<std::string const&, RootPath const&, Mem::VerU32 const&,
                                    std::uint32_t const&, std::uint64_t const&,
                                    std::uint32_t const&, std::string const&>;

  std::string_view reader; ///< Opens the line about a moved mapping.
  Format tooShort;         ///< The file is shorter than its own count needs.
  unsigned progressLevel;
  Format progress;
  Format failed; ///< The mapping could not be resized.
};

/// The check of a file whose every count is sound.
struct AnyCount {
  void operator()(Mem::VerU32 /*count*/) const {}
};

/// Maps a file anew to cover the count that its header holds now, and returns the copy of the
/// header that it went by. `countOf` finds the count in that copy, `fileSizeFor` the bytes that a
/// count needs, and `checkCount` may refuse a count once the file is known to hold it. A file too
/// short for its count raises `Orvo::CorruptionDetectedException`, a mapping that cannot grow
/// `Orvo::MemoryResourceException`; after either the mapping is as it was.
template <class Header, class CountOf, class FileSizeFor, class CheckCount = AnyCount>
Header remapFile(Orvo::Platform::DebugHandler const& handler, Orvo::Origin const& origin,
                 RootPath const& rootPath, ReaderMapping<Header> const& mapping,
                 RemapTexts const& texts, CountOf const& countOf, FileSizeFor const& fileSizeFor,
                 CheckCount const& checkCount = {}) {
  Mem::SharedMemWrapper& segment = mapping.segment;
  auto const [header, fileSize] = measure(*mapping.base, segment);
  Mem::VerU32 const count = countOf(header);
  std::uint64_t const need = fileSizeFor(count.value);
  // Every text takes the same arguments, as `RemapTexts` says.
  auto const withArguments = [&](auto const& use) {
    use(segment.getFilename(), rootPath, mapping.mapped, count.value, need, fileSize,
        segment.errorText());
  };
  if (need > fileSize)
    withArguments([&](auto const&... args) {
      Orvo::raise<Orvo::CorruptionDetectedException>(texts.tooShort, args...);
    });
  checkCount(count);

  if (handler.enabled(texts.progressLevel))
    withArguments([&](auto const&... args) {
      handler.log(texts.progressLevel, origin, texts.progress, args...);
    });
  void* const base = segment.resize(static_cast<std::uint32_t>(need));
  if (!base)
    withArguments([&](auto const&... args) {
      Orvo::raise<Orvo::MemoryResourceException>(texts.failed, args...);
    });
  if (base != mapping.base) {
    if (handler.enabled(5))
      handler.log(5, origin, "{} changed base address mapping from {} to {}", texts.reader,
                  fmt::ptr(mapping.base), base);
    ++mapping.remaps;
  }
  ++mapping.resizes;
  mapping.base = static_cast<Header*>(base);
  mapping.mapped = count;
  return header;
}

} // namespace Glarn
