// SPDX-License-Identifier: Apache-2.0
#pragma once

// Values as the attribute log carries them: in network byte order, and one encoding for each value,
// so that two keys are equal exactly when their bytes are.
//
// A value type joins in with an `operator<<` and an `operator>>` in its own namespace.

#include <Zet/Exception.h>
#include <Zet/String.h>

#include <algorithm>
#include <bit>
#include <concepts>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <type_traits>

namespace Zet {

/// A record cannot be written, or one that has arrived breaks the protocol.
class AttrLogRecordException : public Exception {
public:
  using Exception::Exception;
};

namespace NboAttrLog {

using Bytes = std::string_view;

/// The longest name of an entity or a type, and the longest text in a key.
inline constexpr std::size_t maxNameLength = 1024;

/// Appends to a buffer that it does not own. Raises `AttrLogRecordException` when that is full.
class Encoder {
public:
  explicit Encoder(std::span<char> buffer) : buffer_(buffer) {}
  Encoder(Encoder const&) = delete;
  Encoder& operator=(Encoder const&) = delete;

  Bytes bytes() const { return {buffer_.data(), size_}; }
  void clear() { size_ = 0; }

  Encoder& append(Bytes bytes) {
    // A call of memcpy, where a copy of chars is compiled to a loop over the bytes.
    if (!bytes.empty())
      std::memcpy(extend(bytes.size()).data(), bytes.data(), bytes.size());
    return *this;
  }

  /// Counts so many more bytes as written, and returns them for the caller to fill.
  std::span<char> extend(std::size_t count) {
    if (count > buffer_.size() - size_)
      overflow(buffer_.size());
    size_ += count;
    return buffer_.subspan(size_ - count, count);
  }

private:
  /// Static, so that an encoder on the stack can live in registers.
  [[noreturn]] static void overflow(std::size_t capacity);

  std::span<char> buffer_;
  std::size_t size_ = 0;
};

/// An encoder with room of its own for one key, or for the arguments of a constructor.
class KeyEncoder : public Encoder {
public:
  KeyEncoder() : Encoder(storage_) {}

private:
  char storage_[2 * maxNameLength];
};

/// Reads from bytes that it does not own, and raises `AttrLogRecordException` rather than leave
/// them. A copy reads on by itself, which is the way to look ahead.
class Decoder {
public:
  explicit Decoder(Bytes bytes = {}) : bytes_(bytes) {}

  std::size_t position() const { return position_; }
  std::size_t remaining() const { return bytes_.size() - position_; }

  /// What has been read since an earlier position.
  Bytes since(std::size_t position) const { return bytes_.substr(position, position_ - position); }

  Bytes take(std::size_t count) {
    if (count > remaining())
      truncated();
    position_ += count;
    return {bytes_.data() + position_ - count, count};
  }

  template <class T>
  T next() {
    T value{};
    *this >> value;
    return value;
  }

  /// Moves forward only.
  void skipTo(std::size_t position);
  void expectEnd() const;

private:
  [[noreturn]] static void truncated();

  Bytes bytes_;
  std::size_t position_ = 0;
};

/// The unsigned word of a number's size, in which it travels.
template <std::integral T>
using WordOf = std::make_unsigned_t<std::conditional_t<std::is_same_v<T, bool>, std::uint8_t, T>>;

/// Turns a word from this machine's byte order to the network's, or back. A byte-order
/// instruction, where a loop over the bytes would cost a store and a bound check for each.
template <std::unsigned_integral U>
constexpr U swappedToNetwork(U word) {
  if constexpr (std::endian::native == std::endian::big || sizeof word == 1)
    return word;
  else if constexpr (sizeof word == 2)
    return __builtin_bswap16(word);
  else if constexpr (sizeof word == 4)
    return __builtin_bswap32(word);
  else
    return __builtin_bswap64(word);
}

/// Writes a number at an offset in bytes that have room for it, so without a bound check of its
/// own.
template <std::integral T>
void encodeAt(std::span<char> bytes, std::size_t offset, T value) {
  auto const word = swappedToNetwork(static_cast<WordOf<T>>(value));
  std::memcpy(bytes.data() + offset, &word, sizeof word);
}

/// Reads a number at an offset in bytes that have been bounded already.
template <std::integral T>
T decodeAt(Bytes bytes, std::size_t offset) {
  WordOf<T> word;
  std::memcpy(&word, bytes.data() + offset, sizeof word);
  return static_cast<T>(swappedToNetwork(word));
}

template <std::integral T>
Encoder& operator<<(Encoder& out, T value) {
  encodeAt(out.extend(sizeof(WordOf<T>)), 0, value);
  return out;
}

template <std::integral T>
Decoder& operator>>(Decoder& in, T& value) {
  value = decodeAt<T>(in.take(sizeof(WordOf<T>)), 0);
  return in;
}

Decoder& operator>>(Decoder& in, bool& value);

/// An enumeration travels as its number, which need not be that of an enumerator.
template <class Enum>
  requires std::is_enum_v<Enum>
Encoder& operator<<(Encoder& out, Enum value) {
  return out << static_cast<std::underlying_type_t<Enum>>(value);
}

template <class Enum>
  requires std::is_enum_v<Enum>
Decoder& operator>>(Decoder& in, Enum& value) {
  value = Enum{in.next<std::underlying_type_t<Enum>>()};
  return in;
}

inline Encoder& operator<<(Encoder& out, double value) {
  return out << std::bit_cast<std::uint64_t>(value);
}

inline Decoder& operator>>(Decoder& in, double& value) {
  value = std::bit_cast<double>(in.next<std::uint64_t>());
  return in;
}

/// Bytes that are encoded already.
inline Encoder& operator<<(Encoder& out, Bytes bytes) { return out.append(bytes); }

/// A text in one piece, of at most `maxNameLength` bytes.
Encoder& operator<<(Encoder& out, String const& text);
Decoder& operator>>(Decoder& in, String& text);

} // namespace NboAttrLog
} // namespace Zet
