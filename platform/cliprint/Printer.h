// SPDX-License-Identifier: Apache-2.0
#pragma once

#if __cplusplus < 202002L
#error "The Mld library needs C++20 or later: compile with -std=c++20"
#endif

#include <cliprint/AttrInfo.h>
#include <cliprint/Output.h>

#include <fmt/printf.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace cliprint {

enum Format : std::uint32_t { text = 1, json = 2 };

struct PrinterConfig {
  int fd = -1;
  Format format = text;
};

/// Raises `Zet::RangeException` for a number that is no `Format`.
void initPrinterConfig(PrinterConfig& config, std::uint32_t fd, std::uint32_t format);

/// Prints the output of one command, as text or as one JSON object. The caller describes both in a
/// single pass, and the printer ignores the calls that belong to the other format.
///
/// Output is streamed, and complete only after `end`. Any call may raise `sigintException` or, for
/// a failed write, `Orvo::SystemException`; the printer is then good only for destruction.
class Printer {
public:
  explicit Printer(PrinterConfig const& config);
  ~Printer();

  void start();
  void end();

  /// Text only. The arguments are plain values or holders; their types are checked at run time.
  template <class... Args>
  void addFrills(std::string_view format, Args const&... args) {
    output_.checkpoint();
    if (!json_)
      print(format, fmt::make_printf_args(printfArg(args)...));
  }

  /// The text that `addFrills` would print, for a part of a row that many rows share.
  template <class... Args>
  static std::string format(std::string_view format, Args const&... args) {
    fmt::memory_buffer buffer;
    formatTo(buffer, format, fmt::make_printf_args(printfArg(args)...));
    return fmt::to_string(buffer);
  }

  /// JSON only: members of the innermost open object. Keys are left out.
  template <std::derived_from<Attr32Info>... Holders>
  void addAttributesJson(Holders const&... holders) {
    (addMember(holders), ...);
  }

  /// A row in either format.
  template <std::derived_from<Attr32Info>... Holders>
  void addAttributes(std::string_view format, Holders const&... holders) {
    addFrills(format, holders...);
    addAttributesJson(holders...);
  }

  /// JSON only. All three kinds of nesting are objects, so any of the closing calls closes any.
  void startDict(std::string_view name) { open(name); }
  void endDict() { close(); }
  void startSubmodel(std::string_view name) { open(name); }
  void endSubmodel() { close(); }

  /// Makes the holder a key, and opens the member that its value names.
  void startDictEntry(StringAttrInfo& key) {
    key.keyIs(true);
    open(printfArg(key));
  }
  void endDictEntry() { close(); }

private:
  class Json;

  template <class Number>
    requires std::is_arithmetic_v<Number>
  static Number printfArg(Number number) {
    return number;
  }
  static std::string_view printfArg(std::string_view text) { return text; }
  static std::string_view printfArg(StringAttrInfo const& holder) {
    return std::get<std::string_view>(holder.getArg());
  }
  static std::uint32_t printfArg(IntAttrInfo const& holder) {
    return std::get<std::uint32_t>(holder.getArg());
  }
  static double printfArg(FloatAttrInfo const& holder) { return std::get<double>(holder.getArg()); }

  static void formatTo(fmt::memory_buffer& buffer, std::string_view format, fmt::printf_args args);
  void print(std::string_view format, fmt::printf_args args) {
    formatTo(output_.buffer(), format, args);
  }
  void addMember(Attr32Info const& holder);
  void open(std::string_view name);
  void close();

  Output output_;
  std::unique_ptr<Json> json_; ///< Null for text.
};

} // namespace cliprint
