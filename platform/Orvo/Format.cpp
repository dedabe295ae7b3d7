#include <Orvo/Format.h>

#include <fmt/format.h>

// clang and g++ mangle this function's name differently, so a {fmt} 9 that g++ built does not offer
// it to clang. Every `fmt::format_to` needs it.
#if defined(__clang__) && FMT_VERSION < 100000
template void fmt::detail::vformat_to(buffer<char>&, string_view, format_args, locale_ref);
#endif
