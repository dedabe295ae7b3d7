// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <Glarn/GlarnWriter.h>
#include <support/TableDir.h>
#include <support/TableFiles.h>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>

namespace Testing {

/// Drives a shared writer and a `std::map` through the same changes, and compares them. It also
/// plays a lagging shadow, which looks only at the slots that the queue names.
template <class K, class V>
class WriterModel {
public:
  /// Makes the record of a key number and a generation.
  using Maker = std::function<V(std::uint32_t id, std::uint32_t generation)>;

  WriterModel(Maker make, std::uint32_t seed) : make_(std::move(make)), random_(seed) { reopen(); }

  Glarn::GlarnWriter<K, V>& writer() { return *writer_; }

  /// Fills and drains the table a few times, so that it grows and shrinks under every kind of
  /// change.
  void run() {
    for (std::uint32_t const keys : {1500, 200, 900}) {
      for (bool const filling : {true, false}) {
        for (std::uint32_t i = 0; i < 4 * keys && !testing::Test::HasFailure(); ++i)
          step(keys, filling);
      }
    }
    noteCounters();
    EXPECT_GT(shrinks_, 2U);
    EXPECT_GT(compactions_, 10U);
    EXPECT_GT(checksInCorral_, 0U);
  }

  /// Each change is made in the map only once the writer has returned.
  void write(std::uint32_t id, bool replace = true) {
    V const record = make_(id, ++generation_);
    V const* const stored = writer_->write(record, replace);
    if (replace)
      model_.erase(record.fwkKey());
    EXPECT_EQ(*stored, model_.emplace(record.fwkKey(), record).first->second);
  }

  void remove(std::uint32_t id) {
    K const key = keyOf(id);
    V removed;
    bool const found = writer_->remove(key, removed);
    ASSERT_EQ(found, model_.contains(key));
    EXPECT_EQ(removed, found ? model_.extract(key).mapped() : V());
  }

  /// The table is sound, and a walk gives the map's records in table order.
  void check() {
    ASSERT_TRUE(writer_->validate());
    checksInCorral_ += QueueImage(directory()).corralStart != 0;
    std::map<std::pair<std::uint32_t, K>, V> ordered;
    for (auto const& [key, value] : model_)
      ordered.emplace(std::pair(Orvo::Util::reverse(key.hash()), key), value);

    V value;
    Glarn::IterHint hint;
    bool more = writer_->first(value, hint);
    for (auto const& [order, expected] : ordered) {
      ASSERT_TRUE(more);
      ASSERT_EQ(value, expected);
      more = writer_->next(order.second, value, hint);
    }
    EXPECT_FALSE(more);
    EXPECT_EQ(writer_->members(), model_.size());
  }

  /// Applies the queue to the shadow, which must then equal the map, and tells the writer so.
  void catchUp() {
    QueueImage const queue(directory());
    ASSERT_LE(queue.minSeq, consumed_) << "the writer dropped what a reader still needed";
    MappedFile const slots(directory() / "slots");
    for (auto const& [seq, slot] : queue.entries) {
      if (seq <= consumed_ || slot == Glarn::noSlot)
        continue;
      std::size_t const at = Glarn::SlotTable::fileSizeFor(Glarn::slotSizeFor(sizeof(V)), slot);
      shadow_.erase(slot);
      if (slot < slots.get(180) && (slots.get(at + 8) & 1) != 0)
        shadow_.emplace(slot, slots.get<V>(at + 16));
    }
    ASSERT_EQ(shadow_.size(), model_.size());
    for (auto const& [slot, value] : shadow_)
      ASSERT_EQ(value, model_.at(value.fwkKey()));

    consumed_ = writer_->sequence();
    reader_->report(consumed_);
  }

private:
  static constexpr char const* name = "model";

  std::filesystem::path directory() const { return dir_.path() / name; }
  K keyOf(std::uint32_t id) const { return make_(id, 0).fwkKey(); }
  bool chance(std::uint32_t oneIn) { return random_() % oneIn == 0; }

  void step(std::uint32_t keys, bool filling) {
    std::uint32_t const id = random_() % keys;
    if (filling ? chance(8) : !chance(40))
      remove(id);
    else if (chance(3))
      direct(id);
    else
      write(id, !chance(5));

    bool found = false;
    V const& value = writer_->lookup(keyOf(id), found, nullptr);
    ASSERT_EQ(found, model_.contains(keyOf(id)));
    ASSERT_EQ(value, found ? model_.at(keyOf(id)) : V());

    if (chance(80))
      check();
    if (chance(400))
      catchUp();
    if (chance(700))
      reopen();
  }

  void direct(std::uint32_t id) {
    K const key = keyOf(id);
    bool const update = chance(2);
    V* const buffer = update ? writer_->directUpdate(key) : writer_->directWrite(key);
    ASSERT_EQ(buffer != nullptr, !update || model_.contains(key));
    if (!buffer)
      return;
    EXPECT_EQ(*buffer, update ? model_.at(key) : V(key));
    V const record = *buffer = make_(id, ++generation_);
    // The event loop may run while the operation is open.
    if (chance(50)) {
      catchUp();
      EXPECT_TRUE(writer_->validate());
    }
    writer_->directCommit();
    model_.insert_or_assign(key, record);
  }

  void noteCounters() {
    shrinks_ += writer_->writerCounters().slotShrinks;
    compactions_ += writer_->writerCounters().compactions;
  }

  /// A new writer takes over the files, and the shadow comes back to it.
  void reopen() {
    std::optional<std::pair<SharedMem::UlmoId, std::uint64_t>> before;
    if (writer_) {
      noteCounters();
      before = {writer_->ulmoId(), writer_->sequence()};
    }
    writer_.emplace(handler_, name, Glarn::MapDescriptor{.localMem = false, .maxSize = 1000}, "");
    writer_->initialize();
    reader_.emplace(handler_, name, consumed_);
    if (before) {
      EXPECT_EQ(*before, std::pair(writer_->ulmoId(), writer_->sequence()));
    }
  }

  TableDir dir_;
  Orvo::Platform::DebugHandler handler_{"WriterModel"};
  Maker make_;
  std::mt19937 random_;
  std::optional<Glarn::GlarnWriter<K, V>> writer_;
  std::optional<ScriptedReader> reader_;
  std::map<K, V> model_;
  std::map<std::uint32_t, V> shadow_;
  std::uint32_t generation_ = 0;
  std::uint64_t consumed_ = 0;
  std::uint64_t shrinks_ = 0;
  std::uint64_t compactions_ = 0;
  std::uint64_t checksInCorral_ = 0;
};

} // namespace Testing
