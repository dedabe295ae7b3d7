// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <Glarn/GlarnBase.h>
#include <Orvo/Debug.h>

#include <memory>
#include <string>
#include <utility>

namespace Glarn {

/// What a map holds while it has no table: an empty one that cannot be written. It may keep the
/// table object that the map has detached, so that a writer's files can still be cleaned up.
template <class K, class V>
class GlarnBaseDummy final : public GlarnBase<K, V>, public Orvo::Debuggable {
public:
  GlarnBaseDummy(Orvo::Platform::DebugHandler& handler, std::string const& name,
                 std::shared_ptr<TableControl> detached)
      : Debuggable(handler), rootPath_(handler, name, false), detached_(std::move(detached)) {}

  bool initialize() override { return traced(__func__, true); }
  void detach() override { trace(__func__); }
  bool validate() override { return traced(__func__, true); }
  bool validateFiles() override { return traced(__func__, true); }

  void disown() override {
    if (detached_)
      detached_->disown();
  }

  void cleanup() override {
    trace(__func__);
    if (detached_)
      detached_->cleanup();
  }

  V const& lookup(K const& /*key*/, bool& found, V* /*valueBuffer*/) const override {
    found = traced(__func__, false);
    return Ops<K, V>::defaultValue();
  }

  bool first(V& value, IterHint& /*hint*/) const override {
    value = Ops<K, V>::defaultValue();
    return traced(__func__, false);
  }

  bool next(K const& /*key*/, V& value, IterHint& hint) const override {
    trace(__func__);
    return first(value, hint);
  }

  std::uint32_t members() const override { return traced(__func__, 0U); }
  std::uint32_t minSize() const override { return traced(__func__, 0U); }
  std::uint32_t maxSize() const override { return traced(__func__, 0U); }
  std::uint32_t capacity() const override { return traced(__func__, 0U); }
  std::uint32_t mountStatus() const override { return traced(__func__, 0U); }
  GlarnType type() const override { return traced(__func__, GlarnType::reader); }
  ReaderCounters readerCounters() const override { return traced(__func__, ReaderCounters{}); }
  RootPath rootPath() const override { return rootPath_; }
  std::string glarnName() const override { return rootPath_.glarnName(); }

private:
  void trace(char const* operation) const {
    ORVO_TRACE(5, "GlarnBaseDummy::{}() {}", operation, rootPath_.glarnName());
  }

  template <class Answer>
  Answer traced(char const* operation, Answer answer) const {
    trace(operation);
    return answer;
  }

  RootPath rootPath_;
  std::shared_ptr<TableControl> detached_;
};

} // namespace Glarn
