// SPDX-License-Identifier: Apache-2.0
#include <Orvo/Exception.h>

namespace Orvo {

std::string Exception::msg() const { return fmt::format("{}(\"{}\")", name(), text_); }

std::string currentExceptionText() {
  try {
    throw;
  } catch (Exception const& error) {
    return error.msg();
  } catch (std::exception const& error) {
    return error.what();
  } catch (...) {
    return "unknown exception";
  }
}

} // namespace Orvo
