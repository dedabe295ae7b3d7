// SPDX-License-Identifier: Apache-2.0
#include <Orvo/Format.h>

#include <fmt/format.h>

#include <algorithm>
#include <iterator>

namespace Orvo {
namespace {

bool isControl(unsigned char byte) { return byte < 0x20 || byte == 0x7f; }

bool isPlain(unsigned char byte) { return !isControl(byte) && byte < 0x80 && byte != '\\'; }

} // namespace

bool hasControls(std::string_view text) { return std::ranges::any_of(text, isControl); }

std::string escaped(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  for (unsigned char const byte : text) {
    switch (byte) {
    case '\n':
      result += "\\n";
      break;
    case '\r':
      result += "\\r";
      break;
    case '\t':
      result += "\\t";
      break;
    case '\\':
      result += "\\\\";
      break;
    default:
      if (isPlain(byte))
        result += static_cast<char>(byte);
      else
        fmt::format_to(std::back_inserter(result), "\\x{:02x}", byte);
    }
  }
  return result;
}

} // namespace Orvo

// clang and g++ mangle this function's name differently, so a {fmt} 9 that g++ built does not offer
// it to clang. Every `fmt::format_to` needs it.
#if defined(__clang__) && FMT_VERSION < 100000
template void fmt::detail::vformat_to(buffer<char>&, string_view, format_args, locale_ref);
#endif
