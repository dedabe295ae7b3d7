// SPDX-License-Identifier: Apache-2.0
#include <Orvo/Util.h>

#include <fmt/core.h>

#include <chrono>
#include <cstdlib>
#include <iterator>
#include <memory>

#include <cxxabi.h>

namespace Orvo {

double time() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string dumpHex(void const* data, std::size_t length) {
  auto const* bytes = static_cast<unsigned char const*>(data);
  std::string text;
  for (std::size_t i = 0; i < length; ++i) {
    if (i != 0 && i % 4 == 0)
      text += ' ';
    fmt::format_to(std::back_inserter(text), "{:02x}", bytes[i]);
  }
  return text;
}

std::string typeName(std::type_info const& type) {
  std::unique_ptr<char, decltype(&std::free)> const demangled(
      abi::__cxa_demangle(type.name(), nullptr, nullptr, nullptr), &std::free);
  return demangled ? demangled.get() : type.name();
}

} // namespace Orvo
