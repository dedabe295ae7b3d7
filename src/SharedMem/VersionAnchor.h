// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <Orvo/Exception.h>

#include <cstddef>
#include <cstdint>

namespace Mem {

/// What was read has changed since.
class VersionMismatchException : public Orvo::Exception {
public:
  VersionMismatchException() : Exception("") {}
  char const* name() const noexcept override { return "Mem::VersionMismatchException"; }
};

/// The part of an anchor that a caller may keep, to compare with a later one.
struct CacheVersionAnchor {
  static constexpr std::uint32_t defaultOffset = 0xFFFFFFFE;
  static constexpr std::uint32_t invalidOffset = 0xFFFFFFFF;

  std::uint32_t version = 0;
  std::uint32_t offset = defaultOffset;

  bool operator==(CacheVersionAnchor const&) const = default;
};

/// Remembers what a version word in a region held, to tell later whether it still does.
class VersionAnchor {
public:
  VersionAnchor() = default;
  VersionAnchor(void const* base, std::uint32_t const* word, std::uint32_t version)
      : base_(static_cast<std::byte const*>(base)),
        cache_{version,
               static_cast<std::uint32_t>(reinterpret_cast<std::byte const*>(word) - base_)} {}

  /// Throws VersionMismatchException if the word has changed or is gone. It may change right after.
  void validate() const;

  /// Follows the region to a new address and size; the word is gone if it now lies outside.
  void rebase(void const* base, std::size_t size);

  CacheVersionAnchor cache() const { return cache_; }

private:
  std::byte const* base_ = nullptr;
  CacheVersionAnchor cache_;
};

/// Something that anchors its last read.
class AnchorValidator {
public:
  virtual ~AnchorValidator() = default;
  virtual void validateVersionAnchor() const = 0;
  virtual CacheVersionAnchor getCacheVersionAnchor() const = 0;
  virtual bool compareVersionAnchor(CacheVersionAnchor const& kept) const = 0;
};

} // namespace Mem
