// SPDX-License-Identifier: Apache-2.0
#include <Bexa/Ip6Addr.h>
#include <Zet/Text.h>

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <span>

#include <arpa/inet.h>

namespace Bexa {
namespace {

using Groups = std::span<std::uint16_t const>;

/// The first of the longest runs of zero groups; a single zero is not a run.
Groups longestZeroRun(Groups groups) {
  Groups longest;
  std::size_t length = 0;
  for (std::size_t i = 0; i < groups.size(); ++i) {
    length = groups[i] == 0 ? length + 1 : 0;
    // Here length counts the zeros that end at i. In 2001:db8:0:0:1:0:0:1 the run ending at i = 3
    // is taken; the one ending at i = 6 is no longer than it, so the first stays.
    if (length > 1 && length > longest.size())
      longest = groups.subspan(i + 1 - length, length);
  }
  return longest;
}

char* writeGroups(char* out, Groups groups) {
  for (std::uint16_t const& group : groups) {
    // Tells the first group by its address, so the loop variable must remain a reference.
    if (&group != groups.data())
      *out++ = ':';
    out = std::to_chars(out, out + 4, group, 16).ptr;
  }
  return out;
}

} // namespace

Ip6Addr::Ip6Addr(std::string_view text) {
  // inet_pton stops at a NUL, so without this test "::1" followed by a NUL and more text would
  // pass.
  if (text.find('\0') != std::string_view::npos ||
      inet_pton(AF_INET6, std::string(text).c_str(), bytes_.data()) != 1)
    Zet::throwRangeException(fmt::format("\"{}\" is not an IPv6 address", text));
}

Zet::String Ip6Addr::stringValue() const {
  TextBuffer buffer;
  return toChars(buffer);
}

// Written out because inet_ntop spends most of a show command's time in sprintf.
std::string_view Ip6Addr::toChars(TextBuffer& buffer) const {
  std::array<std::uint16_t, 8> groups{};
  std::memcpy(groups.data(), bytes_.data(), sizeof groups);
  std::ranges::transform(groups, groups.begin(), [](std::uint16_t g) { return be16toh(g); });

  char* out = buffer.data();
  bool const mapsIpv4 = half(0) == 0 && groups[4] == 0 && groups[5] == 0xffff;
  if (mapsIpv4)
    return {out, fmt::format_to(out, "::ffff:{}", fmt::join(std::span(bytes_).last<4>(), "."))};

  Groups rest = groups;
  if (Groups const zeros = longestZeroRun(rest); !zeros.empty()) {
    // The run is a part of rest, so its ends bound the groups on both sides. writeGroups puts no
    // colon at either edge, so exactly two are added: seven zeros and a 1 give "::1", and eight
    // zeros give "::".
    out = writeGroups(out, Groups(rest.begin(), zeros.begin()));
    out = std::fill_n(out, 2, ':');
    rest = Groups(zeros.end(), rest.end());
  }
  // At most 8 * 4 digits and 7 colons, 39 characters, are written, without a terminating NUL.
  return {buffer.data(), writeGroups(out, rest)};
}

Ip6Addr sequenceToValue(Zet::String::IteratorConst& at, Zet::String::IteratorConst const& end,
                        Ip6Addr*) {
  return Ip6Addr(Zet::nextToken(at, end));
}

} // namespace Bexa
