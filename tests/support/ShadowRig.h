// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <support/LogCapture.h>
#include <support/TableDir.h>
#include <support/TestShadow.h>
#include <support/TestWriter.h>
#include <support/Wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Testing {

// A test changes one shared table through ShadowedTable and watches a shadow of it through
// Follower, both bound to the same table name. The shadow's callbacks land in onValue, onKey and
// onRemove, which replay them into a map of their own and log each as a short event. After a
// change, catchesUp runs the event loop until the shadow is quiesced, and mirrors then checks the
// shadow and the replayed map against the expected records.
inline constexpr char const* shadowedName = "shadowed";

/// The writer of the table that the shadows of a test follow.
class ShadowedTable {
public:
  ShadowedTable() { start(); }

  void start() {
    // Without stop() first, a restart would briefly have two writers on the table, since the new
    // one is built before the old one is released.
    writer_ = std::make_unique<TestWriter>(
        handler_, shadowedName, Glarn::MapDescriptor{.localMem = false, .maxSize = 1 << 20}, "");
    writer_->initialize();
  }
  void stop() { writer_.reset(); }

  void put(std::uint32_t id, std::uint32_t generation = 1) {
    writer_->write(TestRecord(id, generation), true);
  }
  // The id converts to a TestKey with the same derived hash that put() gives it, so both address
  // the same record.
  void erase(std::uint32_t id) {
    TestRecord removed;
    writer_->remove(id, removed);
  }
  // The end is exclusive: putRange(3, 6) writes ids 3, 4 and 5.
  void putRange(std::uint32_t begin, std::uint32_t end, std::uint32_t generation = 1) {
    for (std::uint32_t id = begin; id < end; ++id)
      put(id, generation);
  }
  void eraseRange(std::uint32_t begin, std::uint32_t end) {
    for (std::uint32_t id = begin; id < end; ++id)
      erase(id);
  }

  TestWriter* operator->() const { return writer_.get(); }
  TestWriter& operator*() const { return *writer_; }

private:
  Orvo::Platform::DebugHandler handler_{"ShadowedTable"};
  std::unique_ptr<TestWriter> writer_;
};

/// Owns a shadow as a map would, and replays its callbacks.
class Follower final : public Glarn::ShadowOwner {
public:
  using Events = std::vector<std::string>;

  explicit Follower(Glarn::ShadowOptions options)
      : keyshadow_(options.keyshadow),
        shadow_(std::make_unique<TestShadow>(handler_, shadowedName, *this, notify_, options)) {}

  TestShadow* operator->() const { return shadow_.get(); }
  /// The shadow's, for a test to hear what it logs.
  Orvo::Platform::DebugHandler& debugHandler() { return handler_; }
  TestShadow& operator*() const { return *shadow_; }
  // Afterwards the shadow's operators, catchesUp and mirrors must not be used, as they dereference
  // the pointer; take still works.
  void destroyShadow() { shadow_.reset(); }

  /// What has been heard since the last call: "+id", "-id", "ready", "disconnect" or "corrupt".
  Events take() { return std::exchange(events_, {}); }

  [[nodiscard]] bool catchesUp() const {
    return eventually([&] { return shadow_->quiesced(); });
  }

  /// Whether both the shadow and the replay of its callbacks equal these records.
  testing::AssertionResult mirrors(std::vector<TestRecord> const& records) const {
    if (recordsOf(*shadow_) != records || shadow_->members() != records.size())
      return testing::AssertionFailure()
             << "the shadow differs from the table: " << shadow_->members() << " against "
             << records.size();
    std::map<TestKey, std::uint32_t> wanted;
    for (TestRecord const& record : records) {
      // A keyshadow announces keys without values, so onKey replays generation 0 and that is what
      // must be expected here.
      wanted[record.key()] = keyshadow_ ? 0 : record.generation;
      // The lookup stands left of the `||`, so it has set `found` by the time that is tested.
      if (bool found = false; shadow_->lookup(record.key(), found, nullptr) != record || !found)
        return testing::AssertionFailure() << "a lookup does not find " << record;
    }
    if (replayed_ != wanted) {
      auto const [heard, table] = std::ranges::mismatch(replayed_, wanted);
      testing::AssertionResult failure = testing::AssertionFailure();
      failure << "the callbacks differ from the table: " << replayed_.size() << " against "
              << wanted.size();
      // If one map is a prefix of the other, an iterator is at its end and only the sizes are
      // reported.
      if (heard != replayed_.end() && table != wanted.end())
        failure << ", first at " << heard->first << " generation " << heard->second << " against "
                << table->first << " generation " << table->second;
      return failure;
    }
    return testing::AssertionSuccess();
  }

  /// Runs first in every callback, before the owner has taken note of anything, so that a throw
  /// from it leaves the owner as it was.
  std::function<void(std::string const& event)> beforeEvent = [](std::string const&) {};
  /// Runs inside every callback, before that looks at its argument for the last time.
  std::function<void(std::string const& event)> onEvent = [](std::string const&) {};
  std::string corruption;

private:
  void collectionReadyIs(bool ready) override { note(ready ? "ready" : "not ready"); }
  void handleDisconnect() override { note("disconnect"); }
  void corruptionDetected(std::string const& message) override {
    // Stored before the event is noted, so that onEvent can already read it.
    corruption = message;
    note("corrupt");
    shadow_->detach();
  }

  void onValue(TestRecord const& record) {
    EXPECT_FALSE(keyshadow_);
    beforeEvent(fmt::format("+{}", record.key().id));
    // The callback's argument is a reference, so a copy taken now shows whether anything run by
    // onEvent changed the record under it.
    TestRecord const given = record;
    replayed_[record.key()] = record.generation;
    note(fmt::format("+{}", record.key().id));
    EXPECT_TRUE(record == given && record.intact()) << record;
  }

  void onKey(TestKey const& key) {
    EXPECT_TRUE(keyshadow_);
    beforeEvent(fmt::format("+{}", key.id));
    TestKey const given = key;
    replayed_[key] = 0;
    note(fmt::format("+{}", key.id));
    EXPECT_EQ(key, given);
  }

  void onRemove(TestKey const& key) {
    beforeEvent(fmt::format("-{}", key.id));
    TestKey const given = key;
    // Erasing 0 entries means that the key was never announced or was removed twice.
    EXPECT_EQ(replayed_.erase(key), 1) << key << " was removed without having been announced";
    note(fmt::format("-{}", key.id));
    EXPECT_EQ(key, given);
  }

  void note(std::string const& event) {
    events_.push_back(event);
    onEvent(event);
  }

  bool keyshadow_;
  Events events_;
  std::map<TestKey, std::uint32_t> replayed_;
  Orvo::Platform::DebugHandler handler_{"Follower"};
  Glarn::Notify<TestKey, TestRecord> notify_{.onValue = std::bind_front(&Follower::onValue, this),
                                             .onKey = std::bind_front(&Follower::onKey, this),
                                             .onRemove =
                                                 std::bind_front(&Follower::onRemove, this)};
  // Declared last, hence built after the handler and callbacks it is given, and destroyed before
  // them.
  std::unique_ptr<TestShadow> shadow_;
};

} // namespace Testing
