// SPDX-License-Identifier: Apache-2.0
#include "Footprint.h"
#include "Roles.h"
#include "Violation.h"
#include <Orvo/EventLoop.h>
#include <support/TestMap.h>
#include <support/Wait.h>

#include <algorithm>
#include <optional>
#include <random>
#include <vector>

namespace Soak {
namespace {

using Glarn::GlarnType;
using Testing::TestKey;
using Testing::TestRecord;

/// Whatever a writer's death or restart leaves, a follower gets over it by itself: none of it is a
/// failure, worth a line at level 0, and no text may speak of corruption.
void forbidComplaints(GlarnType mode) {
  Orvo::Platform::prefixLevelMaskIs("Glarn", 0b11);
  Orvo::Platform::logSinkIs([mode](Orvo::Platform::LogRecord const& line) {
    require(line.level != 0 && line.text.find("corruption") == line.text.npos, "{}: {}", mode,
            line.text);
  });
}

// Each round of run() polls, answers the parent if asked, and looks up a batch of keys, with walks
// in between. A reader's answers are judged by the ledger, a shadow's by announced_, which the
// callbacks keep up to date.
class Follower {
public:
  Follower(Board& board, Glarn::MapDescriptor const& options, std::uint32_t seed)
      : board_(board), mode_(options.mode), random_(seed), told_(!options.asynchronous) {
    // From 0.0001 to 0.0128 in doublings, since % binds tighter than <<.
    map_.yieldTimeIs(0.0001 * (1 << random_() % 8));
    map_.init(options);
  }

  [[noreturn]] void run(Board::Count& walks, Testing::Channel const& parent) {
    constexpr std::uint32_t batch = 128;
    for (std::uint32_t sinceWalk = 0;; sinceWalk += batch) {
      Orvo::Platform::EventLoop::poll();
      if (parent.ready()) {
        parent.receive();
        settle();
        parent.send("settled");
      }
      // Until onCollection() has run, announced_ is empty, and there is nothing to judge a read
      // by.
      if (!told_)
        continue;
      // Half of the lookups go to the hot key. The others draw from one id more than the span: a
      // span of 100 gives 0 to 100, where 100 lies outside the table, and a full span wraps 256000
      // to 0. The + 1 also keeps a span of 0 from dividing by zero.
      for (std::uint32_t i = 0; i < batch; ++i)
        lookUp(i % 2 == 0 ? board_.hot.load() : random_() % (board_.span + 1) % mostRecords);
      board_.lookups += batch;
      board_.callbacks += std::exchange(callbacks_, 0);
      if (sinceWalk >= board_.span) {
        walk();
        ++walks;
        sinceWalk = 0;
      }
    }
  }

private:
  bool shadowing() const { return mode_ != GlarnType::reader; }

  /// A follower that has yet to notice that the table was made anew answers for the old one.
  bool ledgerApplies() const { return board_.table != 0 && board_.table == map_.ulmoId(); }

  /// The oldest state that a read of the key may give from now on. A shadow lags, and answers for
  /// what it has announced.
  KeyState oldest(std::uint32_t id) const {
    // Nothing announced gives {0, 0}, which is not present; an announced 7 gives {7, 0}, which is.
    return shadowing() ? KeyState{announced_[id], 0} : board_.ledger[id].done.load();
  }

  /// Judges a read that has given this generation of the key, or 0 for a miss.
  void judge(char const* read, std::uint32_t id, KeyState from, std::uint32_t got) const {
    // Loaded after the read, while `from` was loaded before it, so the two enclose what the writer
    // did meanwhile. From {4, 0} to {7, 6}, say, a miss is possible because of the removal at 6,
    // and so are 4, 5 and 7, but not 6: no record carries the version of a removal.
    KeyState const to = board_.ledger[id].begun;
    bool const possible = got == 0 ? to.removedAt >= from.version
                                   : got >= from.version && got <= to.version &&
                                         got != from.removedAt && got != to.removedAt;
    // A shadow must give just what it has announced, and a keyshadow must miss what it has not
    // announced. For its other keys a keyshadow is judged like a reader. That needs the ledger to
    // have applied both before and after the read, since the table may have been replaced in
    // between.
    if (mode_ == GlarnType::shadow || (mode_ == GlarnType::keyshadow && !from.present()))
      require(got == from.version, "{}: a {} gave {} of key {}, but {} was announced", mode_, read,
              got, id, from.version);
    else
      require(possible || !applied_ || !ledgerApplies(),
              "{}: a {} gave {} of key {}, which went from {} to {}", mode_, read, got, id, from,
              to);
  }

  void requireWhole(TestRecord const& record) const {
    std::uint32_t const id = record.key().id;
    require(record.intact() && id < mostRecords && record.key() == keyOf(id), "{}: torn {}", mode_,
            record);
  }

  void lookUp(std::uint32_t id) {
    // Both must come before the lookup. Were `from` loaded after it, a write that ended in between
    // would make a right answer look too old.
    applied_ = ledgerApplies();
    KeyState const from = oldest(id);
    bool found = false;
    TestRecord const& record = map_.safeLookup(keyOf(id), found);
    if (found) {
      requireWhole(record);
      require(record.key().id == id, "{}: a lookup of key {} gave {}", mode_, id, record);
    }
    judge("lookup", id, from, found ? record.generation : 0);
  }

  void walk() {
    applied_ = ledgerApplies();
    // Read once, since the writer may change it during the walk. Records from this id on are
    // checked for wholeness and order, but not judged.
    std::uint32_t const span = board_.span;
    before_.resize(span);
    for (std::uint32_t id = 0; id < span; ++id)
      before_[id] = oldest(id);

    met_.assign(span, false);
    std::optional<std::pair<std::uint32_t, TestKey>> last;
    for (TestRecord const& record : map_) {
      requireWhole(record);
      // A walk goes by the bit-reversed hash and then by key. The comparison is strict, so a
      // record met twice fails as well; an empty `last` is less than any place.
      std::pair const place(Orvo::Util::reverse(record.key().hash()), record.key());
      require(last < place, "{}: a walk went back to {}", mode_, record);
      last = place;
      if (std::uint32_t const id = record.key().id; id < span) {
        judge("walk", id, before_[id], record.generation);
        met_[id] = true;
      }
    }
    // A key that was not met counts as a miss, which passes only if it was absent or was removed
    // during the walk.
    for (std::uint32_t id = 0; id < span; ++id) {
      if (!met_[id])
        judge("walk", id, before_[id], 0);
    }
  }

  void onValue(TestRecord const& record) {
    ++callbacks_;
    requireWhole(record);
    std::uint32_t const former = std::exchange(announced_[record.key().id], record.generation);
    require(record.generation >= former, "{}: {} is announced after {}", mode_, record, former);
  }

  void onKey(TestKey const& key) {
    bool found = false;
    TestRecord const& record = map_.safeLookup(key, found);
    require(found, "{}: {} is announced but not there", mode_, key);
    onValue(record);
  }

  void onRemove(TestKey const& key) {
    ++callbacks_;
    std::uint32_t const former = std::exchange(announced_.at(key.id), 0);
    require(former != 0, "{}: {} is removed but was never announced", mode_, key);
    // A shadow that lets go of a table takes everything back.
    require(board_.ledger[key.id].begun.load().removedAt > former || map_.mountStatus() == 0,
            "{}: {} is removed but has never left the table", mode_, key);
  }

  void onCollection() {
    told_ = true;
    for (TestRecord const& record : map_)
      onValue(record);
  }

  void settle() {
    // Mount status 2 is where a shadow has to arrive, and 1 where a reader has to.
    bool const caughtUp = Testing::eventually([&] {
      return told_ && ledgerApplies() && map_.quiesced() &&
             map_.mountStatus() == (shadowing() ? 2 : 1);
    });
    require(caughtUp, "{}: stuck at mount status {}, sequence {} of table {}; the writer has {}",
            mode_, map_.mountStatus(), map_.sequence(), map_.ulmoId(), board_.table.load());
    require(Testing::eventually([&] { return equalsLedger(); }),
            "{}: ends with {} records, which are not the writer's", mode_, map_.members());

    Handles const handles = Handles::now();
    // The first settling sets the mark that the later ones must match exactly, however often the
    // table was mounted in between.
    handles_ = handles_.value_or(handles);
    require(handles == *handles_, "{}: had {}, and now has {}", mode_, *handles_, handles);
  }

  bool equalsLedger() const {
    std::uint32_t members = 0;
    for (std::uint32_t id = 0; id < mostRecords; ++id) {
      KeyState const wanted = board_.ledger[id].done;
      if (shadowing() && (announced_[id] != 0) != wanted.present())
        return false;
      members += wanted.present();
    }
    // A missing or outdated record leaves `walked` short, and one that should not be there shows
    // in members().
    std::uint32_t walked = 0;
    for (TestRecord const& record : map_)
      walked += record.generation == board_.ledger.at(record.key().id).done.load().generation();
    return walked == members && map_.members() == members;
  }

  Board& board_;
  GlarnType const mode_;
  std::mt19937 random_;
  /// An asynchronous shadow says nothing until its first copy is complete.
  bool told_;
  /// Whether the ledger applied when the read under way began.
  bool applied_ = false;
  std::uint64_t callbacks_ = 0;
  /// The callbacks, replayed: each key's generation, or 0.
  std::vector<std::uint32_t> announced_ = std::vector<std::uint32_t>(mostRecords);
  std::vector<KeyState> before_;
  std::vector<bool> met_;
  std::optional<Handles> handles_;
  // Declared last, so that it is built after the members that its callbacks use, and destroyed
  // before them.
  Testing::TestMap map_{tableName,
                        {.onCollection = [this] { onCollection(); },
                         .onValue = [this](TestRecord const& record) { onValue(record); },
                         .onKey = [this](TestKey const& key) { onKey(key); },
                         .onRemove = [this](TestKey const& key) { onRemove(key); }}};
};

} // namespace

void follow(Board& board, std::size_t index, Glarn::MapDescriptor const& options,
            std::uint32_t seed, Testing::Channel const& parent) {
  forbidComplaints(options.mode);
  // Three seeds in four are held up, from before the first mount on.
  if (seed % 4 != 0)
    stumble(seed);
  Follower(board, options, seed).run(board.walks.at(index), parent);
}

} // namespace Soak
