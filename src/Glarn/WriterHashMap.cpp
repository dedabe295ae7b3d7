// SPDX-License-Identifier: Apache-2.0
#include <Glarn/WriterHashMap.h>

namespace Glarn {

using Corruption = Orvo::CorruptionDetectedException;

namespace {

/// The words before a slot's value, which can lie in two cache lines. Unless this is inlined first,
/// g++ takes it for a function without effect and drops the call.
[[gnu::always_inline]] inline void prefetchHead(Slot const& slot) {
  __builtin_prefetch(&slot.link);
  __builtin_prefetch(&slot.rhash);
}

} // namespace

void WriterHashMap::corruptKey(std::uint32_t index, char const* operation) {
  Orvo::raise<Corruption>("WriterHashMap::{}() corrupt key detected, slot: {}", operation, index);
}

void WriterHashMap::checkRhash(Slot const& slot, std::uint32_t index, std::uint32_t hash,
                               char const* operation) {
  if (std::uint32_t const rhash = Orvo::Util::reverse(hash); slot.rhash.load() != rhash)
    Orvo::raise<Corruption>(
        "WriterHashMap::{}() corrupt rhash detected, slot: {} slot.rhash:{:x} rhash:{:x}",
        operation, index, slot.rhash.load(), rhash);
}

void WriterHashMap::checkEnd(std::uint32_t bucket, char const* operation) const {
  if (joins_.endOf(bucket) != buckets_.count() - 1)
    Orvo::raise<Corruption>("WriterHashMap::{}() thinks we've reached the end of the table, but "
                            "we're in bucket {} when there are numBuckets: {}",
                            operation, bucket, buckets_.count());
}

void WriterHashMap::verifyNextBucket(std::uint32_t bucket, std::uint32_t next) const {
  std::uint32_t const end = joins_.endOf(bucket);
  if (next != BucketTable::successor(end, buckets_.count()))
    Orvo::raise<Corruption>(
        "WriterHashMap::verifyNextBucket() has bucket: {} with next bucket: {} and numBuckets: {}",
        bucket, next, buckets_.count());
  // The last bucket's successor counts as 0, but to follow it would start the walk over.
  if (next == 0)
    Orvo::raise<Corruption>(
        "WriterHashMap::first() has bucket cycle detected, bucketCount: {0} numBuckets: {0}",
        buckets_.count());
  // A walk of a joined chain never comes by its partner's head, which must end the same way.
  if (end != bucket && buckets_[end].next != SlotLink::terminator(next))
    Orvo::raise<Corruption>(
        "WriterHashMap::verifyNextBucket() has bucket: {} joined to {}, which leads elsewhere",
        bucket, end);
}

/// Whether a slot of bucket `own`, met on the chain of `bucket`, is where a joined chain runs on
/// into its partner: the first slot of the partner, which its head must name too.
bool WriterHashMap::crosses(std::uint32_t bucket, std::uint32_t own, std::uint32_t index) const {
  return own != bucket && own == joins_.endOf(bucket) && buckets_[own].next == index;
}

/// A slot met on the chain of `bucket` hashes to it, or begins its partner; then the walk goes
/// on in the partner's.
void WriterHashMap::checkOwnBucket(std::uint32_t& bucket, std::uint32_t hash, std::uint32_t index,
                                   char const* operation) const {
  std::uint32_t const own = bucketOf(hash);
  if (own == bucket) [[likely]]
    return;
  if (!crosses(bucket, own, index))
    corruptKey(index, operation);
  bucket = own;
}

SlotLink* WriterHashMap::linkTo(void const* key) const {
  SlotLink* link = &buckets_[bucketOf(type_.hash(key))];
  for (std::uint32_t steps = 1; link->isSlot(); ++steps) {
    Slot& slot = visit(*link, steps, "find");
    if (type_.equal(type_.key(slot), key))
      return link;
    link = &slot.link;
  }
  return nullptr;
}

SlotLink* WriterHashMap::linkNaming(std::uint32_t index) const {
  SlotLink* link = &buckets_[bucketOf(Orvo::Util::reverse(slots_[index].rhash.load()))];
  for (std::uint32_t steps = 1; link->isSlot(); ++steps) {
    if (link->next == index)
      return link;
    link = &visit(*link, steps, "find").link;
  }
  return nullptr;
}

Slot const* WriterHashMap::first(std::uint32_t bucket, IterHint& hint) const {
  SlotLink head = buckets_[bucket];
  while (head.isTerminator()) {
    verifyNextBucket(bucket, head.index());
    bucket = head.index();
    head = buckets_[bucket];
  }
  if (head.isEnd()) {
    checkEnd(bucket, "first");
    ORVO_TRACE(8, "WriterHashMap::first() none found!");
    return nullptr;
  }

  Slot const& slot = slots_[head.next];
  if (!slot.occupied())
    Orvo::raise<Corruption>(
        "WriterHashMap::first() slot: {} from bucket: {} not marked as occupied", head.next,
        bucket);
  std::uint32_t const hash = type_.hash(type_.key(slot));
  checkOwnBucket(bucket, hash, head.next, "first");
  checkRhash(slot, head.next, hash, "first");

  hint = {slot.state.load(), head.next, bucket};
  ORVO_TRACE(9, "WriterHashMap::first() {} found at bucket {}", type_.valueText(slot), bucket);
  return &slot;
}

Slot const* WriterHashMap::next(void const* key, IterHint& hint) const {
  if (hintHolds(key, hint)) {
    try {
      return followHint(key, hint);
    } catch (Corruption const& error) {
      ORVO_TRACE(5,
                 "WriterHashMap::next() saw exception in fast path: {}. This might be okay, "
                 "dropping to slow path to find out",
                 error.msg());
    }
  }
  ++counters_.slowNexts;
  return searchNext(key, hint);
}

/// The state word alone does not tell: a slot that a shrink cut off starts counting anew when the
/// table grows again, and a change of the bucket count leaves every state word as it was.
bool WriterHashMap::hintHolds(void const* key, IterHint const& hint) const {
  if (hint.slot >= slots_.capacity())
    return false;
  Slot const& slot = slots_[hint.slot];
  return slot.state.load() == hint.version && slot.occupied() &&
         hint.bucket == bucketOf(Orvo::Util::reverse(slot.rhash.load())) &&
         type_.equal(type_.key(slot), key);
}

bool WriterHashMap::comesAfter(Slot const& slot, std::uint32_t rhash, void const* key) const {
  std::uint32_t const slotRhash = slot.rhash.load();
  return slotRhash != rhash ? slotRhash > rhash : type_.less(key, type_.key(slot));
}

Slot const* WriterHashMap::followHint(void const* key, IterHint& hint) const {
  Slot const& hinted = slots_[hint.slot];
  SlotLink const link = hinted.link;
  if (!link.isSlot()) {
    if (link.isTerminator())
      ORVO_TRACE(9, "WriterHashMap::next() {} next bucket {} using {}", type_.keyText(key),
                 link.index(), hint);
    return leaveBucket(key, hint.bucket, link, hint);
  }

  Slot const& slot = visit(link, 1, "next");
  std::uint32_t const hash = type_.hash(type_.key(slot));
  std::uint32_t bucket = hint.bucket;
  checkOwnBucket(bucket, hash, link.next, "next");
  // A chain that loops must step back somewhere, and would otherwise be walked for ever.
  if (!comesAfter(slot, hinted.rhash.load(), key))
    corruptKey(link.next, "next");
  checkRhash(slot, link.next, hash, "next");

  ORVO_TRACE(9, "WriterHashMap::next() {} success {} using {}, saving new slot hint {}",
             type_.keyText(key), type_.valueText(slot), hint, link.next);
  hint = {slot.state.load(), link.next, bucket};
  return &slot;
}

Slot const* WriterHashMap::searchNext(void const* key, IterHint& hint) const {
  std::uint32_t const hash = type_.hash(key);
  std::uint32_t bucket = bucketOf(hash);
  SlotLink link = buckets_[bucket];
  unsigned const level = link.isSlot() ? 9 : 8;

  for (std::uint32_t steps = 1; link.isSlot(); ++steps) {
    Slot const& slot = visit(link, steps, "next");
    void const* const slotKey = type_.key(slot);
    std::uint32_t const slotHash = type_.hash(slotKey);
    checkOwnBucket(bucket, slotHash, link.next, "next");
    ORVO_TRACE(9, "WriterHashMap::next() {} comparing slot {} {}", type_.keyText(key), link.next,
               type_.keyText(slotKey));

    if (comesAfter(slot, Orvo::Util::reverse(hash), key)) {
      checkRhash(slot, link.next, slotHash, "next");
      hint = {slot.state.load(), link.next, bucket};
      ORVO_TRACE(9, "WriterHashMap::next() {} success {}", type_.keyText(key),
                 type_.valueText(slot));
      return &slot;
    }
    link = slot.link;
    ORVO_TRACE(9, "WriterHashMap::next() {} next slot {} success {}", type_.keyText(key),
               link.index(), type_.keyText(slotKey));
  }

  if (link.isTerminator())
    ORVO_TRACE(level, "WriterHashMap::next() {} next bucket {}", type_.keyText(key), link.index());
  return leaveBucket(key, bucket, link, hint);
}

/// Goes on from the link that ends a bucket's chain.
Slot const* WriterHashMap::leaveBucket(void const* key, std::uint32_t bucket, SlotLink last,
                                       IterHint& hint) const {
  if (last.isEnd()) {
    checkEnd(bucket, "next");
    ORVO_TRACE(8, "WriterHashMap::next() {} failed", type_.keyText(key));
    return nullptr;
  }
  verifyNextBucket(bucket, last.index());
  return first(last.index(), hint);
}

/// The slot whose link leads to the chain's first slot that has this bit set in its reversed hash,
/// or else the chain's last slot; `noSlot` for the head.
std::uint32_t WriterHashMap::slotBefore(std::uint32_t bucket, std::uint32_t rhashBit,
                                        char const* operation) const {
  // The callers go through the buckets in order, and the slots lie all over memory. So the first
  // slot of a coming chain is fetched, and the second of a nearer one, whose first has arrived.
  constexpr std::uint32_t lookAhead = 16;
  if (SlotLink const far = buckets_[bucketOf(bucket + 2 * lookAhead)]; far.isSlot())
    prefetchHead(slots_[far.next]);
  if (SlotLink const near = buckets_[bucketOf(bucket + lookAhead)]; near.isSlot()) {
    if (SlotLink const second = slots_[near.next].link; second.isSlot())
      prefetchHead(slots_[second.next]);
  }

  std::uint32_t before = noSlot;
  SlotLink const* link = &buckets_[bucket];
  for (std::uint32_t steps = 1; link->isSlot(); ++steps) {
    Slot const& slot = visit(*link, steps, operation);
    if ((slot.rhash.load() & rhashBit) != 0)
      break;
    before = link->next;
    link = &slot.link;
  }
  return before;
}

int WriterHashMap::detach() {
  cuts_.clear();
  joins_.clear();
  schedule_.clear();
  halving_.clear();
  return buckets_.detach();
}

// A doubling past the table's configured size is set up the same way, once the table has grown
// beyond it: a table that stops at its configured size holds nothing ahead of need.
void WriterHashMap::planGrowth() {
  cuts_.clear();
  std::uint32_t const count = buckets_.count();
  bool const ahead = count < slots_.maxSlots() || slots_.capacity() > slots_.maxSlots();
  schedule_.plan(count, count, ahead ? count : 0);
  // A halving that joins no more than a batch does it all itself.
  std::uint32_t const half = count / 2;
  halving_.planShrink(shrinkThreshold(), shrinkThreshold(), half > joinBatch ? half : 0);
  halving_.progressIs(joins_.joined());
}

void WriterHashMap::learnJoins() {
  joins_.clear();
  // No writer joins so few ahead: such a chain is damaged.
  if (buckets_.count() / 2 <= joinBatch)
    return;
  try {
    joins_.learn();
  } catch (Corruption const& error) {
    ORVO_TRACE(5, "WriterHashMap::learnJoins() stopped at {}", error.msg());
  }
}

void WriterHashMap::slotsGrew() {
  if (cuts_.prepared() == 0 && !schedule_.preparing())
    planGrowth();
}

void WriterHashMap::prepareGrowth() {
  // The joins go first, the last ones first, a batch at each insertion.
  if (joins_.joined() != 0) {
    separate(joinBatch);
    return;
  }
  // A batch waits for a few hundred slots, some microseconds.
  constexpr std::uint32_t batch = 256;
  std::uint32_t const count = buckets_.count();
  std::uint32_t const end = std::min(count, cuts_.prepared() + batch);
  cuts_.reserve(end);
  buckets_.reserve(count + end);
  prepareBuckets(end);
  schedule_.progressIs(cuts_.prepared());
}

void WriterHashMap::reserveGrowth() {
  separate(joins_.joined());
  cuts_.reserve(buckets_.count());
  buckets_.reserve(2 * buckets_.count());
}

// Each new head joins its old chain half way.
void WriterHashMap::prepareBuckets(std::uint32_t end) {
  std::uint32_t const upperHalf = Orvo::Util::reverse(buckets_.count());
  for (std::uint32_t bucket = cuts_.prepared(); bucket < end; ++bucket)
    cuts_.add(slotBefore(bucket, upperHalf, "growBuckets"));
}

void WriterHashMap::growBuckets() {
  separate(joins_.joined());
  std::uint32_t const count = buckets_.count();
  ORVO_TRACE(2, "WriterHashMap::growBuckets() growing from: {} to: {}", count, 2 * count);
  prepareBuckets(count);
  buckets_.resize(2 * count);
  // The chains are cut only once the new count is out. A reader thus finds every key, whichever
  // count it has seen. Until then each is joined to its new partner, and the cuts are made a batch
  // at each insertion after this one, as joins are taken apart; a table too small for a restarted
  // writer to look for joins has them all made at once.
  buckets_.header()->numBuckets.setRefAtomic(2 * count, countVersionStep);
  joins_.adopt(cuts_);
  if (count <= joinBatch)
    separate(count);
  planGrowth();
}

void WriterHashMap::prepareShrink() {
  std::uint32_t const end = std::min(buckets_.count() / 2, joins_.joined() + joinBatch);
  joins_.reserve(end);
  while (joins_.joined() < end)
    joinNext("prepareShrink");
  halving_.progressIs(joins_.joined());
}

/// The next chain's end is its partner's terminator, which then ends its partner.
void WriterHashMap::joinNext(char const* operation) {
  std::uint32_t const bucket = joins_.joined();
  std::uint32_t const last = slotBefore(bucket, 0, operation);
  if (SlotLink const& end = linkOf(bucket, last);
      end.next != SlotLink::terminator(bucket + buckets_.count() / 2))
    Orvo::raise<Corruption>("WriterHashMap::{}() bucket: {} ends in {:x}", operation, bucket,
                            end.next);
  joins_.join(last);
}

void WriterHashMap::separate(std::uint32_t count) {
  for (std::uint32_t done = 0; done < count && joins_.joined() != 0; ++done)
    joins_.separateLast();
  halving_.progressIs(joins_.joined());
}

void WriterHashMap::shrinkBuckets() {
  // The chains are joined before the count drops, so that both counts lead to every key.
  std::uint32_t const count = buckets_.count() / 2;
  for (std::uint32_t bucket = joins_.joined(); bucket < count; ++bucket)
    linkOf(bucket, slotBefore(bucket, 0, "shrinkBuckets")).nextIs(buckets_[bucket + count].next);
  buckets_.header()->numBuckets.setRefAtomic(count, countVersionStep);
  buckets_.resize(count);
  joins_.clear();
  planGrowth();
  ORVO_TRACE(2, "WriterHashMap::shrinkBuckets() shrunk to numBuckets: {}", count);
}

} // namespace Glarn
