#include <Orvo/Format.h>

#include <fmt/format.h>

#include <algorithm>
#include <iterator>

namespace Orvo {
namespace {

bool isControl(unsigned char byte) { return byte < 0x20 || byte == 0x7f; }

} // namespace

bool hasControls(std::string_view text) { return std::ranges::any_of(text, isControl); }

std::string escapeControls(std::string_view text) {
  if (!hasControls(text))
    return std::string(text);
  std::string escaped;
  escaped.reserve(text.size() + 8);
  for (unsigned char const byte : text) {
    switch (byte) {
    case '\n':
      escaped += "\\n";
      break;
    case '\r':
      escaped += "\\r";
      break;
    case '\t':
      escaped += "\\t";
      break;
    default:
      if (isControl(byte))
        fmt::format_to(std::back_inserter(escaped), "\\x{:02x}", byte);
      else
        escaped += static_cast<char>(byte);
    }
  }
  return escaped;
}

} // namespace Orvo

// clang and g++ mangle this function's name differently, so a {fmt} 9 that g++ built does not offer
// it to clang. Every `fmt::format_to` needs it.
#if defined(__clang__) && FMT_VERSION < 100000
template void fmt::detail::vformat_to(buffer<char>&, string_view, format_args, locale_ref);
#endif
