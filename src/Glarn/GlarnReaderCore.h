// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <Glarn/BucketReader.h>
#include <Glarn/SlotReader.h>
#include <Grace/Report.h>

#include <array>
#include <bit>
#include <cstdint>
#include <optional>
#include <string>

namespace Glarn {

/// The half of a reader that knows nothing of keys and values: its files, and their geometry.
class GlarnReaderCore : public Orvo::Debuggable {
public:
  virtual bool initialize() = 0;
  virtual void detach() = 0;
  virtual std::uint32_t capacity() const = 0;

  /// Follows the writer to its present slot and bucket counts; true if either had changed, which
  /// voids whatever was read since the previous call.
  bool doResize() const {
    bool const slotsChanged = slotTable_.doResize();
    return bucketTable_.doResize() || slotsChanged;
  }

  /// The writer's slot count now, mapped or not; 0 while detached.
  std::uint32_t sharedCapacity() const {
    return slotTable_.header() ? slotTable_.header()->numSlots.loadAtomic().value : 0;
  }

  /// For a shadow, which counts into its reader's block, shares its anchors, and reports its reads
  /// of the queue, with the reads of slots that they lead to, as one.
  ReaderCounters& counters() const { return counters_; }
  Grace::Report& report() const { return report_; }
  Mem::VersionAnchor& readAnchor() const { return slotTable_.readAnchor(); }
  Mem::VersionAnchor& inFlightAnchor() const { return slotTable_.inFlightAnchor(); }
  /// Checks an anchor in the slot file. Its slot may have been cut off since the read that set it,
  /// and its memory given back, so the check is a read of its own, under the present counts.
  void validateAnchor(Mem::VersionAnchor const& anchor) const {
    Grace::Report::Scope const reported(report_);
    doResize();
    anchor.validate();
  }

protected:
  /// `format` is that of the slot file that this reader can read.
  GlarnReaderCore(Orvo::Platform::DebugHandler& handler, std::string const& name,
                  SlotTable::Format format);
  ~GlarnReaderCore() = default;

  void requireAtomics() const;
  bool attachFiles();
  void detachFiles();

  /// Runs a read, which tells whether it found a record, until one has run from start to end under
  /// the writer's present counts. Under outdated counts a sound table can look corrupt, or lack a
  /// record that it has, so neither is believed before the counts have been checked.
  template <class Read>
  bool settle(Read const& read) const {
    Grace::Report::Scope const reported(report_);
    // Outdated counts also lead into the holes that a shrink has left. To read one takes a page,
    // which a full file system refuses with SIGBUS.
    doResize();
    for (;;) {
      bool found = false;
      try {
        found = read();
      } catch (Orvo::CorruptionDetectedException const&) {
        if (!doResize())
          throw;
        continue;
      }
      if (doResize()) [[unlikely]]
        continue;
      if (!found)
        readAnchor() = {};
      return found;
    }
  }

  std::uint32_t numBuckets() const { return bucketTable_.numBuckets(); }
  std::uint32_t bucketOf(std::uint32_t hash) const { return hash & (numBuckets() - 1); }

  /// Whether a slot with a key of this hash may be on the bucket's chain. Just before a halving and
  /// just after a doubling, a chain runs on through its sibling's slots. The stored `rhash` must
  /// be the key's own, since the order that keeps an iteration from looping rests on it.
  bool belongs(std::uint32_t hash, std::uint32_t rhash, std::uint32_t bucket) const {
    return (bucketOf(hash) == bucket || (hash & (numBuckets() / 2 - 1)) == bucket) &&
           Orvo::Util::reverse(hash) == rhash;
  }

  /// Throws unless `last` may end the bucket's chain, a halving or doubling under way allowed for.
  void verifyNextBucket(std::uint32_t bucket, SlotLink last) const {
    std::uint32_t const next = last.isEnd() ? 0 : last.index();
    if (next != BucketTable::successor(bucket, numBuckets())) [[unlikely]]
      verifyResizingBucket(bucket, next);
  }

  /// An iteration calls these as it goes: table order jumps about both files, and a chain's slots
  /// lie anywhere in theirs. So the walk fetches a chain some buckets before it comes to it, one
  /// slot deeper the nearer it is, each step reading the links that the steps before fetched.
  /// Within a read, the writer keeps all that the mapped counts cover, so those links can be read;
  /// a slot beyond the capacity is never touched, since a shrink may have given back its memory.
  /// In a large table each fetch misses the TLB as well, and holds up the instructions after it
  /// until its page is found. A step is too long for the fetches of two steps to wait together,
  /// so every few steps fetch for as many buckets at once.
  /// Unless they are inlined first, g++ takes them for functions without effect and drops the
  /// calls.
  [[gnu::always_inline]] void prefetchAhead(std::uint32_t bucket) const {
    std::uint32_t const count = numBuckets();
    if (count < minPrefetchBuckets || !ahead_.follow(bucket, count))
      return;
    auto const headAhead = [&](std::uint32_t steps) {
      return bucketTable_.headNow(ahead_.bucket(steps));
    };
    for (std::uint32_t i = 0; i < Ahead::batch; ++i)
      bucketTable_.prefetch(ahead_.bucket(headsAhead + i));
    for (std::uint32_t i = 0; i < Ahead::batch; ++i)
      prefetchOnward(headAhead(firstSlotAhead + i));
    for (std::uint32_t i = 0; i < Ahead::batch; ++i)
      prefetchOnward(linkOnward(headAhead(secondSlotAhead + i)));
    for (std::uint32_t i = 0; i < Ahead::batch; ++i)
      prefetchOnward(linkOnward(linkOnward(headAhead(thirdSlotAhead + i))));
  }
  [[gnu::always_inline]] void prefetchOnward(SlotLink link) const {
    // A link that ends a chain has its top bit set, so it is never below the capacity.
    if (link.next < slotTable_.capacity())
      slotTable_.prefetch(link.next);
  }
  /// The link of the slot that this one names, or this one if it names none within the capacity.
  [[gnu::always_inline]] SlotLink linkOnward(SlotLink link) const {
    return link.next < slotTable_.capacity() ? slotTable_.linkOf(link.next) : link;
  }

  [[noreturn, gnu::cold]] void chainCycle(char const* caller) const;
  [[noreturn, gnu::cold]] void bucketCycle(std::uint32_t bucketCount) const;

  RootPath const rootPath_;
  /// Tells the writer when a read is under way, so that it keeps what the read may still reach.
  mutable Grace::Report report_;
  mutable ReaderCounters counters_;
  mutable BucketReaderTable bucketTable_;
  mutable SlotReaderTable slotTable_;
  SharedMem::UlmoId ulmoId_ = 0;
  SlotTable::Format const format_;

private:
  /// How many buckets ahead, at the least, a chain's slots are fetched; its head is fetched as far
  /// again before its first slot. A small table is in the cache anyway.
  static constexpr std::uint32_t firstSlotAhead = 16;
  static constexpr std::uint32_t secondSlotAhead = 8;
  static constexpr std::uint32_t thirdSlotAhead = 4;
  static constexpr std::uint32_t headsAhead = 2 * firstSlotAhead;
  static constexpr std::uint32_t minPrefetchBuckets = 8192;
  /// The buckets that one step fetches for. A batch reads only what the batches before it fetched.
  static constexpr std::uint32_t fetchBatch = 4;
  static_assert(secondSlotAhead - thirdSlotAhead >= fetchBatch &&
                firstSlotAhead - secondSlotAhead >= fetchBatch &&
                headsAhead - firstSlotAhead >= fetchBatch);

  /// The buckets that follow one in table order, kept from one step of a walk to the next, which
  /// comes to the first of them: a step then costs one successor, not one for each distance.
  class Ahead {
  public:
    static constexpr std::uint32_t batch = fetchBatch;
    static constexpr std::uint32_t reach = 64;
    static_assert(headsAhead + batch - 1 <= reach && std::has_single_bit(reach) &&
                  reach % batch == 0);

    /// Makes the buckets those after this one. True if this step is to fetch the next batch.
    [[gnu::always_inline]] bool follow(std::uint32_t bucket, std::uint32_t count) {
      if (bucket != buckets_[start_] || count != count_) [[unlikely]] {
        fill(bucket, count);
        return true;
      }
      std::uint32_t const last = buckets_[(start_ + reach - 1) % reach];
      buckets_[start_] = BucketTable::successor(last, count);
      start_ = (start_ + 1) % reach;
      return start_ % batch == 0;
    }
    /// So many steps, at most `reach`, after the bucket followed last.
    std::uint32_t bucket(std::uint32_t steps) const {
      return buckets_[(start_ + steps - 1) % reach];
    }

  private:
    void fill(std::uint32_t bucket, std::uint32_t count) {
      count_ = count;
      start_ = 0;
      for (std::uint32_t& next : buckets_)
        next = bucket = BucketTable::successor(bucket, count);
    }

    std::array<std::uint32_t, reach> buckets_{};
    std::uint32_t start_ = 0;
    /// Of the buckets when they were filled; none at first, so that the first step fills them.
    std::uint32_t count_ = 0;
  };
  mutable Ahead ahead_;

  bool attachHeaders();
  bool validateHeaders() const;
  bool formatKnown() const;
  void verifyResizingBucket(std::uint32_t bucket, std::uint32_t next) const;
};

} // namespace Glarn
