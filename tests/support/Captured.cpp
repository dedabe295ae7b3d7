// SPDX-License-Identifier: Apache-2.0
#include <support/Captured.h>

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

// RapidJSON 1.1 finds out that an empty stack has no room by adding to its null pointer.
#ifdef __clang__
#pragma clang attribute push(__attribute__((no_sanitize("pointer-overflow"))), apply_to = function)
#endif
#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#ifdef __clang__
#pragma clang attribute pop
#endif

namespace Testing {

// Text goes into an anonymous file in memory, so code that writes to a descriptor can fill it.
// Each reading asks for the file's present size and copies it whole, and the JSON form starts from
// such a copy.
Captured::Captured()
    : fd_(Orvo::checked("memfd_create", "", [] { return memfd_create("captured", 0); })) {}

std::string Captured::text() const {
  struct stat status{};
  Orvo::checked("fstat", "", [&] { return fstat(fd(), &status); });
  std::string text(status.st_size, '\0');
  // pread leaves the file position where the last write put it, so later output still goes after
  // what is there.
  Orvo::checked("pread", "", [&] { return pread(fd(), text.data(), text.size(), 0); });
  return text;
}

std::string Captured::json() const {
  std::string const written = text();
  rapidjson::StringStream in(written.c_str());
  rapidjson::StringBuffer out;
  rapidjson::Writer<rapidjson::StringBuffer> writer(out);
  constexpr auto flags = rapidjson::kParseValidateEncodingFlag | rapidjson::kParseFullPrecisionFlag;
  // The parser's events drive the writer directly, so no document is built in between.
  return rapidjson::Reader().Parse<flags>(in, writer) ? out.GetString()
                                                      : "invalid JSON: " + written;
}

} // namespace Testing
