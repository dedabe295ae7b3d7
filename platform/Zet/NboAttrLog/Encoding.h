#pragma once

// Values as the attribute log carries them: in network byte order, and one encoding for each value,
// so that two keys are equal exactly when their bytes are.
//
// A value type joins in with an `operator<<` and an `operator>>` in its own namespace.

#include <Zet/Exception.h>
#include <Zet/String.h>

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
    if (bytes.size() > buffer_.size() - size_)
      overflow();
    size_ += bytes.copy(buffer_.data() + size_, bytes.size());
    return *this;
  }

private:
  [[noreturn]] void overflow() const;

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

template <std::integral T>
Encoder& operator<<(Encoder& out, T value) {
  char bytes[sizeof value];
  for (std::size_t i = 0; i < sizeof value; ++i)
    bytes[i] = static_cast<char>(static_cast<std::uint64_t>(value) >> 8 * (sizeof value - 1 - i));
  return out.append({bytes, sizeof bytes});
}

template <std::integral T>
Decoder& operator>>(Decoder& in, T& value) {
  std::uint64_t word = 0;
  for (char const byte : in.take(sizeof value))
    word = word << 8 | static_cast<unsigned char>(byte);
  value = static_cast<T>(word);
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
