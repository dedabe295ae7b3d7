// SPDX-License-Identifier: Apache-2.0
#include "Roles.h"
#include "Violation.h"
#include <Orvo/EventLoop.h>
#include <support/TestMap.h>
#include <support/Wait.h>

#include <numeric>
#include <optional>
#include <random>
#include <vector>

namespace Soak {
namespace {

using Orvo::Platform::LogRecord;
using Testing::TestRecord;
using Ids = std::vector<std::uint32_t>;

// Once takeOver() is done, each id below the span is in either present_ or absent_. Changes to
// records go through change(), which notes them in the ledger, so that a writer killed on the way
// leaves enough for the next to find out what was done.
class Writer {
public:
  Writer(Board& board, std::uint32_t seed, Testing::Channel const& parent)
      : board_(board), parent_(parent), random_(seed) {}

  [[noreturn]] void run() {
    takeOver();
    parent_.send("open");
    if (random_() % 2 == 0)
      fill();
    for (;;) {
      // Needed for what takeOver() has found or fill() added: cycle() numbers absent_ afresh and
      // relies on an empty present_.
      drain();
      cycle();
    }
  }

private:
  void takeOver() {
    // Whatever a dead writer has left is complained of at length.
    Orvo::Platform::logSinkIs([](LogRecord const&) {});
    // Recovery happens inside init(), so this ambush must be laid before it; attend() lays the
    // others.
    if (board_.ambush == Site::recovery)
      ambush_.emplace(board_.ambush, random_());
    map_.init(Glarn::GlarnType::writer, false, mostRecords);
    ambush_.reset();
    Orvo::Platform::logSinkIs([](LogRecord const& line) { violation("writer: {}", line.text); });

    if (map_.ulmoId() == board_.table)
      settleInterruptedChange();
    else
      forgetLostTable();
    compareWithLedger();
    board_.changing = false;
    for (std::uint32_t id = 0; id < board_.span; ++id)
      (board_.ledger[id].done.load().present() ? present_ : absent_).push_back(id);
  }

  void settleInterruptedChange() {
    for (std::uint32_t id = 0; id < board_.span; ++id) {
      auto& [begun, done] = board_.ledger[id];
      if (begun.load().version == done.load().version)
        continue;
      // change() handles one key at a time, so at most one gets here. With done {5, 0} and begun
      // {6, 6}, a miss shows that the removal went through, and a record of generation 5 that it
      // did not.
      if (generationOf(id) == begun.load().generation())
        done = begun.load();
      else
        begun = done.load();
    }
    ++board_.tablesKept;
  }

  void forgetLostTable() {
    require(board_.changing, "the table was lost although its writer died between two changes");
    // The 0 tells followers that the ledger does not apply while it is rewritten; the new id is
    // stored only at the end. If 0 was there already, no table was lost.
    board_.tablesLost += board_.table.exchange(0) != 0;
    for (std::uint32_t id = 0; id < board_.span; ++id) {
      auto& [begun, done] = board_.ledger[id];
      // The version goes on rising, from {7, 0} to {8, 8}, so that the new table does not repeat a
      // generation of the old one.
      done = begun = begun.load().removed();
    }
    board_.table = map_.ulmoId();
  }

  std::uint32_t generationOf(std::uint32_t id) const {
    bool found = false;
    TestRecord const& record = map_.safeLookup(keyOf(id), found);
    require(record.intact(), "the writer holds {}", record);
    return found ? record.generation : 0;
  }

  void compareWithLedger() const {
    std::uint32_t members = 0;
    for (std::uint32_t id = 0; id < board_.span; ++id) {
      KeyState const wanted = board_.ledger[id].done;
      std::uint32_t const held = generationOf(id);
      require(held == wanted.generation(), "the writer holds {} of key {}, not {}", held, id,
              wanted);
      members += wanted.present();
    }
    // Catches a record from the span on, which the loop does not look up.
    require(map_.members() == members, "the writer holds {} records, not {}", map_.members(),
            members);
  }

  /// Most cycles are small, since it is their resizes that a reader can run into.
  void cycle() {
    bool const full = board_.fullCycleWanted || random_() % 400 == 0;
    // From 64 to 32768. The smaller of two draws leans to small tables: 64 comes up about 19 times
    // in 100, 32768 once.
    std::uint32_t const scale = 64U << std::min(random_() % 10, random_() % 10);
    absent_.resize(full ? mostRecords : scale + random_() % scale);
    std::iota(absent_.begin(), absent_.end(), 0);
    board_.span = absent_.size();
    fill();
    for (std::uint32_t i = 0; i < scale; ++i) {
      remove();
      add();
    }
    drain();
    ++board_.cycles;
    if (full) {
      // Cleared only now, so that a writer killed on the way leaves the wish to the next.
      board_.fullCycleWanted = false;
      ++board_.fullCycles;
    }
  }

  void fill() {
    while (!absent_.empty())
      add();
  }

  void drain() {
    while (!present_.empty())
      remove();
  }

  std::uint32_t moveAny(Ids& from, Ids& to) {
    // `from` must not be empty. The order of the ids does not matter, so the last one fills the
    // gap.
    std::swap(from[random_() % from.size()], from.back());
    to.push_back(from.back());
    from.pop_back();
    return to.back();
  }

  void add() {
    put(moveAny(absent_, present_));
    rewriteHotKey();
  }

  void remove() {
    std::uint32_t const id = moveAny(present_, absent_);
    change(id, board_.ledger[id].done.load().removed(),
           [&] { require(map_.safeRemove(keyOf(id)), "the writer has lost key {}", id); });
    rewriteHotKey();
  }

  void rewriteHotKey() {
    if (present_.empty())
      return;
    // The hot key may just have been removed, and writing it then would put it in the table while
    // its id is in absent_.
    if (random_() % 32 == 0 || !board_.ledger[board_.hot].done.load().present())
      board_.hot = present_[random_() % present_.size()];
    put(board_.hot);
  }

  void put(std::uint32_t id) {
    KeyState const state = board_.ledger[id].done.load().written();
    TestRecord const record(keyOf(id), state.version);
    change(id, state, [&] {
      if (random_() % 4 != 0)
        return map_.safeWrite(record);
      TestRecord* const stored = map_.directUpdate(record.key());
      *(stored ? stored : map_.directWrite(record.key())) = record;
      map_.directCommit();
    });
  }

  void change(std::uint32_t id, KeyState state, auto const& apply) {
    board_.ledger[id].begun.store(state, std::memory_order_release);
    changing(apply);
    // The release order makes a follower that loads this state see the change itself as well.
    board_.ledger[id].done.store(state, std::memory_order_release);
    // Only with `done` stored does the ledger match the table, which rest() checks.
    if (++changes_ % batch == 0)
      attend();
  }

  void changing(auto const& work) {
    // Calls must not nest, or the inner one would clear the flag while the outer is still at work.
    board_.changing.store(true, std::memory_order_release);
    work();
    board_.changing.store(false, std::memory_order_release);
  }

  void attend() {
    board_.changes += batch;
    changing(Orvo::Platform::EventLoop::poll);
    if (Site const site = board_.ambush; !ambush_ && site != Site::none && site != Site::recovery)
      ambush_.emplace(board_.ambush, random_());
    if (parent_.ready())
      changing([&] { rest(); });
  }

  // No record changes until this returns, so the ledger stands still for the followers that are to
  // catch up.
  void rest() {
    parent_.receive();
    require(map_.validate(), "the writer's table is unsound");
    compareWithLedger();
    parent_.send("resting");
    std::uint32_t const shadows = std::stoul(parent_.receive());
    bool const heard = Testing::eventually(
        [&] { return map_.writerCounters().readers == shadows && map_.quiesced(); });
    require(heard, "the writer never hears that its {} shadows have caught up", shadows);
    parent_.send("going on");
  }

  /// So many changes come between two turns of the event loop.
  static constexpr std::uint32_t batch = 128;

  Board& board_;
  Testing::Channel const& parent_;
  std::mt19937 random_;
  Testing::TestMap map_{tableName};
  std::optional<Ambush> ambush_;
  Ids present_;
  Ids absent_;
  std::uint32_t changes_ = 0;
};

} // namespace

void write(Board& board, std::uint32_t seed, Testing::Channel const& parent) {
  Writer(board, seed, parent).run();
}

} // namespace Soak
