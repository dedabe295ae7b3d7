// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <Orvo/Format.h>
#include <Orvo/Util.h>

#include <array>
#include <compare>
#include <cstdint>
#include <string>

namespace Testing {

using Orvo::operator<<;

/// A table key whose hash a test can choose.
struct TestKey {
  std::uint32_t id = 0;
  std::uint32_t hashValue = 0;

  TestKey() = default;
  /// A well-mixed hash.
  TestKey(std::uint32_t id) : id(id), hashValue(Orvo::Util::hash(&id, sizeof id)) {}
  /// Keys with equal hashes collide outright; those with equal low bits share a bucket.
  TestKey(std::uint32_t id, std::uint32_t hash) : id(id), hashValue(hash) {}

  std::uint32_t hash() const { return hashValue; }
  auto operator<=>(TestKey const&) const = default;
  std::string stringValue() const { return fmt::format("key {}/{:x}", id, hashValue); }
};

/// A table value of the size and alignment of a source record. All its words are functions of its
/// key and its generation, so any reader can tell a torn one. Generation 0 is the fresh record.
struct TestRecord {
  using Record = TestRecord;

  TestKey key_;
  std::uint32_t generation = 0;
  std::array<std::uint32_t, 12> words{};

  TestRecord() = default;
  explicit TestRecord(TestKey const& key, std::uint32_t generation = 0)
      : key_(key), generation(generation) {
    for (std::uint32_t i = 0; i < words.size(); ++i)
      words[i] = generation * (2 * (key.id * 0x9E3779B1 + i) + 1);
  }

  TestKey const& key() const { return key_; }
  TestKey const& fwkKey() const { return key_; }
  bool intact() const { return *this == TestRecord(key_, generation); }

  bool operator==(TestRecord const&) const = default;
  std::string stringValue() const {
    return fmt::format("record({}, generation {}{})", key_, generation, intact() ? "" : ", torn");
  }
};
static_assert(sizeof(TestRecord) == 60 && alignof(TestRecord) == 4);

} // namespace Testing
