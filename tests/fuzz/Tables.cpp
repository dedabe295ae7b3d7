// SPDX-License-Identifier: Apache-2.0
// Damaged table files. A real writer leaves the tables of an entity at several stages of their
// life; the input picks a stage, spoils it, and has it opened.

#include "Damage.h"
#include "Subjects.h"
#include "Target.h"
#include <Mem/WriterKickSm.h>
#include <Orvo/EventLoopTesting.h>
#include <cliprint/Printer.h>
#include <support/Captured.h>
#include <support/TableDir.h>
#include <support/TableFiles.h>

#include <list>
#include <memory>
#include <set>

namespace Fuzzing {
namespace {

namespace EventLoop = Orvo::Platform::EventLoop;

/// The image of each table, by the table's name.
using Stage = std::map<std::string, TableImage>;

enum class Change { write, remove, rewrite, count };

template <class Subject>
void change(Subject const& writer, Change kind, unsigned first, unsigned count) {
  writer.forEachTable([&](auto& map, auto record) {
    for (unsigned n = first; n < first + count; ++n) {
      if (kind == Change::remove)
        map.safeRemove(record(n).key());
      else
        map.safeWrite(record(kind == Change::write ? n : first + n % 3));
    }
  });
}

/// Empty, small, with free slots and tombstones, grown, shrunk with the corral standing, and with
/// the queue in its second file.
template <class Subject>
std::vector<Stage> makeHistory() {
  Testing::TableDir const dir;
  Subject const writer(ZetGlarn::writer);
  std::list<Testing::ScriptedReader> laggards;
  writer.forEachTable([&](auto& map, auto) {
    laggards.emplace_back(Orvo::defaultDebugHandler(), map.glarnName());
  });

  std::vector<Stage> history;
  auto const after = [&](Change kind, unsigned first, unsigned count) {
    change(writer, kind, first, count);
    Stage& stage = history.emplace_back();
    writer.forEachTable(
        [&](auto& map, auto) { stage.emplace(map.glarnName(), TableImage(map.rootPath())); });
  };
  after(Change::write, 0, 0);
  after(Change::write, 0, 4);
  change(writer, Change::write, 2, 12);
  after(Change::remove, 3, 4);
  after(Change::write, 0, 70);
  after(Change::remove, 0, 64);
  after(Change::rewrite, 0, 200);
  return history;
}

/// The files of an entity's tables, in a base directory of their own.
class Files {
public:
  /// Starts at some stage, with some damage.
  Files(std::vector<Stage> const& history, Input& input)
      : history_(history), stage_(input.below(history.size())) {
    install();
    input.repeat(input.oneOf({0, 1, 2, 3, 0, 1, 1, 2, 6}), [&] { damage(input, InUse::no); });
  }

  Stage const& stage() const { return history_[stage_]; }

  void damage(Input& input, InUse inUse) const {
    auto const table = std::next(stage().begin(), input.below(stage().size()));
    Fuzzing::damage(dir_.path() / table->first, input, inUse);
  }

  /// As if the writer had gone on.
  void advance() {
    stage_ = std::min(stage_ + 1, history_.size() - 1);
    install();
  }

private:
  void install() const {
    for (auto const& [name, image] : stage())
      image.install(dir_.path() / name);
  }

  Testing::TableDir dir_;
  std::vector<Stage> const& history_;
  std::size_t stage_;
};

template <class Subject>
std::vector<Stage> const& historyOf() {
  static auto const history = makeHistory<Subject>();
  return history;
}

/// A shadow walks the queue only while it is connected, and a real writer would replace the files.
/// This one agrees to whatever it is told.
class Doorman final : public Mem::WriterKickSm {
public:
  explicit Doorman(std::string const& table)
      : WriterKickSm(Orvo::defaultDebugHandler(),
                     Glarn::RootPath(Orvo::defaultDebugHandler(), table, true), false) {
    sequence_ = noSequence;
    createKickSocket();
    doEnableListen();
  }

private:
  std::uint32_t numReaders() const override { return 0; }
  void updateNumReaders() override {}
  void updateSequence(std::uint64_t const&, std::uint64_t const&) override {}
};

/// The bytes of the records in every table. Bytes, since a record with a NaN equals none.
template <class Subject>
std::multiset<std::string> contents(Subject const& subject) {
  std::multiset<std::string> records;
  subject.forEachTable([&](auto const& map, auto) {
    for (auto const& record : map) {
      records.emplace(reinterpret_cast<char const*>(&record), sizeof record);
      require(records.size() < 10000, "an iteration ends");
    }
  });
  return records;
}

template <class Subject>
void render(Subject const& subject, Input& input) {
  Testing::Captured const output;
  bool const json = input.flag();
  subject.render(output.fd(), json ? cliprint::json : cliprint::text, input);
  require(!json || !output.json().starts_with("invalid"), "a show command prints valid JSON");
}

/// Whatever the files hold or come to hold, nothing is raised at a reader's or a shadow's owner.
template <class Subject>
class Reading {
public:
  explicit Reading(Input& input) : input_(input), files_(historyOf<Subject>(), input) {}

  void run() {
    // A shadow that finds its sequence ahead of a returning writer's lets the event loop log it.
    tolerate("CorruptionDetectedException");
    auto const mode = input_.oneOf({ZetGlarn::reader, ZetGlarn::shadow, ZetGlarn::keyshadow});
    if (mode != ZetGlarn::reader && !input_.flag())
      toggleWriter();
    Subject const reader(mode);
    turnLoop();
    input_.repeat(16, [&] { step(reader); });
    kick();
    render(reader, input_);
    contents(reader);
  }

private:
  enum class Step { damage, advance, kick, lookUp, walk, render, toggleWriter, wait, count };

  void step(Subject const& reader) {
    switch (input_.pick<Step>()) {
    case Step::damage:
      return files_.damage(input_, InUse::yes);
    case Step::advance:
      return files_.advance();
    case Step::kick:
      return kick();
    case Step::lookUp:
      return lookUp(reader, input_.next());
    case Step::walk:
      return void(contents(reader));
    case Step::render:
      return render(reader, input_);
    case Step::toggleWriter:
      return toggleWriter();
    default:
      EventLoop::advanceTimers(60);
      return turnLoop();
    }
  }

  static void lookUp(Subject const& reader, unsigned first) {
    reader.forEachTable([&](auto const& map, auto record) {
      map.quiesced();
      for (unsigned n = first; n < first + 4; ++n)
        map.iterator(record(n).key())++;
    });
  }

  void kick() {
    for (Doorman& doorman : doormen_)
      doorman.doKickAll();
    turnLoop();
  }

  void toggleWriter() {
    if (!doormen_.empty())
      return doormen_.clear();
    for (auto const& table : files_.stage())
      doormen_.emplace_back(table.first);
  }

  Input& input_;
  Files files_;
  std::list<Doorman> doormen_;
};

/// A writer keeps only files that are sound, so what it has opened works like any other table.
/// Files that are spoilt under it may make it raise, and the next writer starts over.
template <class Subject>
class Writing {
public:
  explicit Writing(Input& input) : input_(input), files_(historyOf<Subject>(), input) {}

  void run() {
    writer_ = std::make_unique<Subject>(ZetGlarn::writer);
    if (input_.flag())
      shadow_ = std::make_unique<Subject>(ZetGlarn::shadow);
    turnLoop();
    unsigned const steps = input_.below(8);
    input_.repeat(steps % 4, [&] { steps < 4 ? changeSome() : forge(); });
    requireSound();
    if (input_.empty())
      return;

    tolerate("CorruptionDetectedException");
    tolerate("AssertException");
    shadow_.reset();
    input_.repeat(8, [&] { sabotage(); });
    writer_.reset();
    writer_ = std::make_unique<Subject>(ZetGlarn::writer);
    requireSound();
  }

private:
  void changeSome() {
    auto const kind = input_.pick<Change>();
    unsigned const first = input_.next();
    change(*writer_, kind, first, input_.next());
    if (input_.flag())
      turnLoop();
  }

  /// A damaged key fails its hash. One that a writer has stored passes, and is printed.
  void forge() {
    writer_->forEachTable([&](auto& map, auto record) {
      auto forged = record(input_.next());
      std::size_t const offset = input_.below(sizeof forged);
      input_.take(input_.below(16))
          .copy(reinterpret_cast<char*>(&forged) + offset, sizeof forged - offset);
      map.safeWrite(forged);
    });
    render(*writer_, input_);
  }

  void sabotage() {
    files_.damage(input_, InUse::yes);
    try {
      changeSome();
      contents(*writer_);
      if (input_.flag())
        writer_->forEachTable([](auto& map, auto) { map.validate(); });
    } catch (Orvo::CorruptionDetectedException const&) {
    } catch (Orvo::AssertException const&) {
    }
  }

  void requireSound() {
    std::size_t members = 0;
    writer_->forEachTable([&](auto& map, auto) {
      require(map.validate(), "a table that a writer has opened stays valid");
      for (auto const& record : map)
        require(map.contains(record.key()), "a writer finds each of its records");
      members += map.size();
    });
    auto const expected = contents(*writer_);
    require(expected.size() == members, "a writer counts its records");
    require(contents(Subject(ZetGlarn::reader)) == expected, "a reader sees the writer's records");
    if (shadow_)
      requireSoon([&] { return contents(*shadow_) == expected; }, "a shadow catches up");
  }

  Input& input_;
  Files files_;
  std::unique_ptr<Subject> writer_;
  std::unique_ptr<Subject> shadow_;
};

template <template <class> class Scenario>
void runOnAnySubject(Input& input) {
  maybeTraceAll(input);
  switch (input.below(3)) {
  case 0:
    return Scenario<Memberships>(input).run();
  case 1:
    return Scenario<Groups>(input).run();
  default:
    return Scenario<Queriers>(input).run();
  }
}

} // namespace

void tableReader(Input& input) { runOnAnySubject<Reading>(input); }
void tableWriter(Input& input) { runOnAnySubject<Writing>(input); }

} // namespace Fuzzing
