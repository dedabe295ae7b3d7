// SPDX-License-Identifier: Apache-2.0
#include <Orvo/Debug.h>
#include <Zet/Exception.h>
#include <cliprint/Printer.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

// RapidJSON 1.1 finds out that an empty stack has no room by adding to its null pointer.
#ifdef __clang__
#pragma clang attribute push(__attribute__((no_sanitize("pointer-overflow"))), apply_to = function)
#endif
#include <rapidjson/prettywriter.h>
#ifdef __clang__
#pragma clang attribute pop
#endif

namespace cliprint {
namespace {

/// What a lead byte of UTF-8 must be followed by: so many continuation bytes, of which the first
/// lies in [low, high]. The narrower first ranges exclude overlong forms, surrogates and code
/// points above U+10FFFF.
struct Lead {
  unsigned continuations;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
};

/// A byte that can begin no sequence has no continuations.
constexpr Lead leadOf(unsigned char byte) {
  if (byte >= 0xC2 && byte <= 0xDF)
    return {1};
  if (byte == 0xE0)
    return {2, 0xA0};
  if (byte == 0xED)
    return {2, 0x80, 0x9F};
  if (byte >= 0xE1 && byte <= 0xEF)
    return {2};
  if (byte == 0xF0)
    return {3, 0x90};
  if (byte >= 0xF1 && byte <= 0xF3)
    return {3};
  if (byte == 0xF4)
    return {3, 0x80, 0x8F};
  return {0};
}

/// How many bytes at the start of `text`, which begins with a byte above 0x7F, form a sequence;
/// and whether it is complete. An incomplete one is the longest start of a sequence, or one byte.
std::pair<std::size_t, bool> sequenceAt(std::string_view text) {
  Lead const lead = leadOf(static_cast<unsigned char>(text[0]));
  std::size_t length = 1;
  while (length <= lead.continuations && length < text.size()) {
    auto const next = static_cast<unsigned char>(text[length]);
    bool const first = length == 1;
    if (next < (first ? lead.low : 0x80) || next > (first ? lead.high : 0xBF))
      break;
    ++length;
  }
  return {length, lead.continuations != 0 && length == lead.continuations + 1};
}

/// Eight bytes at a time, since every row's texts pass through here: a byte at a time, this check
/// took most of the printing.
bool isAscii(std::string_view text) {
  constexpr std::uint64_t highBits = 0x8080808080808080;
  std::uint64_t seen = 0;
  std::size_t at = 0;
  for (; at + sizeof seen <= text.size(); at += sizeof seen) {
    std::uint64_t word = 0;
    std::memcpy(&word, text.data() + at, sizeof word);
    seen |= word;
  }
  for (; at < text.size(); ++at)
    seen |= static_cast<unsigned char>(text[at]);
  return (seen & highBits) == 0;
}

/// `text` with each ill-formed part of its UTF-8 replaced by U+FFFD, so that any bytes make a valid
/// JSON string. A part is the longest start of a sequence that goes no further, or else one byte.
std::string_view wellFormed(std::string_view text, std::string& scratch) {
  if (isAscii(text))
    return text;
  scratch.clear();
  while (!text.empty()) {
    if (static_cast<unsigned char>(text[0]) < 0x80) {
      scratch += text[0];
      text.remove_prefix(1);
      continue;
    }
    auto const [length, complete] = sequenceAt(text);
    scratch += complete ? text.substr(0, length) : "\xEF\xBF\xBD";
    text.remove_prefix(length);
  }
  return scratch;
}

} // namespace

/// One JSON document of nested objects, written to a buffer as it is described.
class Printer::Json {
public:
  explicit Json(fmt::memory_buffer& buffer) : stream_{buffer} { writer_.SetIndent(' ', 2); }

  void start() {
    require(depth_ == 0 && !writer_.IsComplete());
    openObject();
  }

  void end() {
    require(depth_ == 1);
    closeObject();
    stream_.Put('\n');
  }

  void open(std::string_view name) {
    key(name);
    openObject();
  }

  void close() {
    require(depth_ > 1);
    closeObject();
  }

  void member(Attr32Info const& holder) {
    key(holder.name());
    std::visit([this](auto word) { value(word); }, holder.getArg());
  }

private:
  struct Stream {
    using Ch = char;
    void Put(char c) { buffer.push_back(c); }
    void Flush() {}

    fmt::memory_buffer& buffer;
  };

  /// The writer checks nothing in a release build, and would run off its stack.
  static void require(bool nestedProperly) {
    if (!nestedProperly)
      ORVO_FAIL_TO(Orvo::defaultDebugHandler(), "cliprint::Printer calls are not properly nested");
  }

  void openObject() {
    writer_.StartObject();
    ++depth_;
  }

  void closeObject() {
    writer_.EndObject();
    --depth_;
  }

  void key(std::string_view name) {
    require(depth_ > 0);
    value(name);
  }

  void value(std::uint32_t count) { writer_.Uint(count); }
  void value(double number) { std::isfinite(number) ? writer_.Double(number) : writer_.Null(); }
  void value(std::string_view text) {
    std::string_view const valid = wellFormed(text, scratch_);
    writer_.String(valid.data(), static_cast<rapidjson::SizeType>(valid.size()));
  }

  Stream stream_;
  rapidjson::PrettyWriter<Stream> writer_{stream_};
  unsigned depth_ = 0;
  std::string scratch_;
};

void initPrinterConfig(PrinterConfig& config, std::uint32_t fd, std::uint32_t format) {
  if (format != text && format != json)
    Orvo::raise<Zet::RangeException>("output format {} is neither 1 (text) nor 2 (JSON)", format);
  config = {.fd = static_cast<int>(fd), .format = static_cast<Format>(format)};
}

Printer::Printer(PrinterConfig const& config)
    : output_(config.fd),
      json_(config.format == json ? std::make_unique<Json>(output_.buffer()) : nullptr) {}

Printer::~Printer() = default;

void Printer::start() {
  output_.checkpoint();
  if (json_)
    json_->start();
}

void Printer::end() {
  output_.checkpoint();
  if (json_)
    json_->end();
  output_.flush();
}

namespace {

/// The text of a string argument, if it is one and all of it is ASCII, so that its width is its
/// length.
std::optional<std::string_view> asciiText(fmt::basic_format_arg<fmt::printf_context> const& arg) {
  return fmt::visit_format_arg(
      [](auto value) -> std::optional<std::string_view> {
        if constexpr (std::is_same_v<decltype(value), fmt::string_view>) {
          std::string_view const text(value.data(), value.size());
          if (isAscii(text))
            return text;
        }
        return std::nullopt;
      },
      arg);
}

/// Room for `count` more bytes at the end of the buffer. Rows are short and many, so a piece is
/// copied in one go rather than through the buffer's general append.
char* extend(fmt::memory_buffer& buffer, std::size_t count) {
  std::size_t const at = buffer.size();
  buffer.resize(at + count);
  return buffer.data() + at;
}

void append(fmt::memory_buffer& buffer, std::string_view text) {
  if (!text.empty())
    std::memcpy(extend(buffer, text.size()), text.data(), text.size());
}

/// The text in a field of at least `width` characters, padded with blanks on the right if `left`.
void appendPadded(fmt::memory_buffer& buffer, std::string_view text, std::size_t width, bool left) {
  std::size_t const padding = width > text.size() ? width - text.size() : 0;
  char* const field = extend(buffer, text.size() + padding);
  std::memcpy(field + (left ? 0 : padding), text.data(), text.size());
  std::memset(field + (left ? text.size() : 0), ' ', padding);
}

/// Formats what a table's rows are made of, literal text and `%s` padded to a width, without the
/// general machinery, which measures the display width of every string. Returns false, having
/// added nothing, for any other format or argument.
bool printPlainly(fmt::memory_buffer& buffer, std::string_view format, fmt::printf_args args) {
  std::size_t const before = buffer.size();
  auto const giveUp = [&] {
    buffer.resize(before);
    return false;
  };
  int next = 0;
  for (std::size_t at = 0; at < format.size();) {
    std::size_t const percent = std::min(format.find('%', at), format.size());
    append(buffer, format.substr(at, percent - at));
    if (percent == format.size())
      break;
    at = percent + 1;
    if (at < format.size() && format[at] == '%') {
      buffer.push_back('%');
      ++at;
      continue;
    }
    bool const left = at < format.size() && format[at] == '-';
    at += left ? 1 : 0;
    std::size_t width = 0;
    for (; at < format.size() && format[at] >= '0' && format[at] <= '9'; ++at)
      width = width * 10 + static_cast<std::size_t>(format[at] - '0');
    if (at == format.size() || format[at] != 's')
      return giveUp();
    ++at;
    auto const text = asciiText(args.get(next++));
    if (!text)
      return giveUp();
    appendPadded(buffer, *text, width, left);
  }
  return true;
}

} // namespace

void Printer::formatTo(fmt::memory_buffer& buffer, std::string_view format, fmt::printf_args args) {
  // What fmt::sprintf calls, without the string that it would allocate for every row.
  if (!printPlainly(buffer, format, args))
    fmt::detail::vprintf(buffer, fmt::string_view(format), args);
}

void Printer::addMember(Attr32Info const& holder) {
  output_.checkpoint();
  if (json_ && !holder.key())
    json_->member(holder);
}

void Printer::open(std::string_view name) {
  output_.checkpoint();
  if (json_)
    json_->open(name);
}

void Printer::close() {
  output_.checkpoint();
  if (json_)
    json_->close();
}

} // namespace cliprint
