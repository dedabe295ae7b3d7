// SPDX-License-Identifier: Apache-2.0
#include <Bexa/IntfId.h>
#include <Zet/Text.h>

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <optional>

namespace Bexa {
namespace {

struct Kind {
  std::string_view name;
  std::string_view shortName;
};

// A kind is stored as its position here, so new kinds go at the end.
constexpr std::array<Kind, 6> kinds{{
    {"ethernet", "eth"},
    {"bond", "bond"},
    {"bridge", "br"},
    {"vlan", "vlan"},
    {"loopback", "lo"},
    {"tunnel", "tun"},
}};

/// Some bits of the identifier. They hold their number plus one, so that zero means absent and
/// ethernet3 sorts before ethernet3/0.
struct Field {
  unsigned shift;
  unsigned width;
  /// What stands before the number in a name.
  std::string_view separator;

  constexpr std::uint64_t mask() const { return (std::uint64_t{1} << width) - 1; }
  constexpr bool fits(std::uint64_t number) const { return number < mask(); }
  constexpr std::uint64_t encode(std::uint64_t number) const { return (number + 1) << shift; }
  constexpr bool isPresent(std::uint64_t raw) const { return ((raw >> shift) & mask()) != 0; }
  constexpr std::uint64_t decode(std::uint64_t raw) const { return ((raw >> shift) & mask()) - 1; }
};

// From the top bit down in the order of the name, which makes the natural order a numeric one.
constexpr Field kindField{60, 4, ""};
constexpr Field first{40, 20, ""};
constexpr Field second{30, 10, "/"};
constexpr Field third{20, 10, "/"};
constexpr Field subinterface{0, 20, "."};
constexpr std::array numberFields{first, second, third, subinterface};

bool encodesName(std::uint64_t raw) {
  return kindField.isPresent(raw) && kindField.decode(raw) < kinds.size() && first.isPresent(raw) &&
         (second.isPresent(raw) || !third.isPresent(raw));
}

/// Takes a number off the front of `text`. Leading zeros would give one interface two names.
std::optional<std::uint64_t> takeNumber(std::string_view& text) {
  std::uint64_t number = 0;
  auto const [stop, error] = std::from_chars(text.begin(), text.end(), number);
  if (error != std::errc() || (text.front() == '0' && stop != text.begin() + 1))
    return std::nullopt;
  text = {stop, text.end()};
  return number;
}

std::optional<std::uint64_t> encode(std::string_view name) {
  std::string_view const word = name.substr(0, name.find_first_of("0123456789"));
  auto const* const kind = std::ranges::find_if(
      kinds, [word](Kind const& k) { return word == k.name || word == k.shortName; });
  if (kind == kinds.end())
    return std::nullopt;
  name.remove_prefix(word.size());

  std::uint64_t raw = kindField.encode(static_cast<std::uint64_t>(kind - kinds.begin()));
  for (Field const& field : numberFields) {
    if (!name.starts_with(field.separator))
      continue;
    name.remove_prefix(field.separator.size());
    std::optional<std::uint64_t> const number = takeNumber(name);
    if (!number || !field.fits(*number))
      return std::nullopt;
    raw |= field.encode(*number);
  }
  return name.empty() ? std::optional(raw) : std::nullopt;
}

Zet::String decode(std::uint64_t raw, std::string_view Kind::* form) {
  if (raw == 0)
    return {};
  if (!encodesName(raw))
    return fmt::format("invalid-{:016x}", raw);

  Zet::String name = kinds[kindField.decode(raw)].*form;
  for (Field const& field : numberFields) {
    if (field.isPresent(raw)) {
      name += field.separator;
      name += fmt::format_int(field.decode(raw)).c_str();
    }
  }
  return name;
}

} // namespace

void IntfId::handleInitialized(std::string_view name) {
  if (name.empty())
    return;
  std::optional<std::uint64_t> const encoded = encode(name);
  if (!encoded)
    Zet::throwRangeException(fmt::format("\"{}\" is not an interface name", name));
  *this = fromRaw(*encoded);
}

Zet::String IntfId::stringValue() const { return decode(raw(), &Kind::name); }

Zet::String IntfId::shortName() const { return decode(raw(), &Kind::shortName); }

IntfId sequenceToValue(Zet::String::IteratorConst& at, Zet::String::IteratorConst const& end,
                       IntfId*) {
  return IntfId(Zet::nextToken(at, end));
}

} // namespace Bexa
