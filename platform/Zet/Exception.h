// SPDX-License-Identifier: Apache-2.0
#pragma once

#if __cplusplus < 202002L
#error "The Mld library needs C++20 or later: compile with -std=c++20"
#endif

#include <stdexcept>
#include <string_view>

namespace Zet {

/// Base of the framework's errors; what() is the bare text.
class Exception : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

/// A value, a name or a text is not one that its type can hold.
class RangeException : public Exception {
public:
  using Exception::Exception;
};

/// The framework found itself in a state that its callers should not be able to bring about.
class InternalException : public Exception {
public:
  using Exception::Exception;
};

/// A member cannot be created because a different one already has its key.
class NameInUseException : public Exception {
public:
  using Exception::Exception;
};

[[noreturn]] void throwRangeException(std::string_view text);
[[noreturn]] void throwInternalException(std::string_view text);
[[noreturn]] void throwNameInUseException(std::string_view text);

} // namespace Zet
