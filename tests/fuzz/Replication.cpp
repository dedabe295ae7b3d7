// SPDX-License-Identifier: Apache-2.0
// A meddler between the two ends of a replication link. It may lose the link and fill both trees
// with nonsense. It must not harm a second copy of the original, nor spoil a tree for the next
// link.

#include "Target.h"
#include <Zet/NboAttrLog/Demuxer.h>
#include <support/ReplicatedTrees.h>

#include <deque>

namespace Fuzzing {
namespace {

using namespace Zet::NboAttrLog;
using Testing::ReplicatedTrees;

/// A record in its parts, which can be spoilt without breaking its frame.
struct Parts {
  Parts() = default;
  explicit Parts(Bytes record) {
    Decoder frame(record.substr(sizeof(RecordSize)));
    frame >> header;
    frame.next<TransactToken>();
    payload = frame.take(record.size() - emptyRecordSize);
  }

  std::string framed() const {
    MsgHeader sized = header;
    sized.length = header.variableLength ? 0 : payload.size();
    std::string record(emptyRecordSize + payload.size(), '\0');
    Encoder out(record);
    out << static_cast<RecordSize>(record.size()) << sized << TransactToken::open << Bytes(payload)
        << TransactToken::close;
    return record;
  }

  MsgHeader header;
  std::string payload;
};

/// One direction of a link, with the records that are on their way.
class Wire {
public:
  /// Both directions add to `seen`, so that an end can be sent what only it should say.
  Wire(Demuxer& from, Demuxer& to, std::vector<Parts>& seen) : from_(from), to_(to), seen_(seen) {}

  /// Whether there was anything to carry.
  bool carry(std::size_t records) {
    std::size_t carried = 0;
    for (collect(); carried < records && !waiting_.empty(); ++carried, collect()) {
      deliver(waiting_.front().framed());
      waiting_.pop_front();
    }
    return carried != 0;
  }

  void meddle(Input& input) {
    collect();
    if (waiting_.empty())
      waiting_.push_back(anySeen(input));
    auto const victim = waiting_.begin() + input.below(waiting_.size());
    switch (input.pick<Meddling>()) {
    case Meddling::header:
      return spoilHeader(victim->header, input);
    case Meddling::payload:
      return spoilPayload(victim->payload, input);
    case Meddling::drop:
      return void(waiting_.erase(victim));
    case Meddling::swap:
      return std::swap(*victim, waiting_[input.below(waiting_.size())]);
    case Meddling::replay:
      return void(waiting_.insert(victim, anySeen(input)));
    case Meddling::readdress:
      return void(victim->header.entityId = anySeen(input).header.entityId);
    case Meddling::control:
      return void(waiting_.insert(victim, controlRecord(anySeen(input).header, input)));
    case Meddling::choice:
      return offerChoice(*victim, input);
    default:
      return spoilFrame(victim->framed(), input);
    }
  }

private:
  enum class Meddling {
    header,
    payload,
    drop,
    swap,
    replay,
    readdress,
    control,
    choice,
    frame,
    count
  };

  /// The wire holds only a few records, so that a sender can be caught with its buffer full.
  void collect() {
    from_.resend();
    RingBuffer& buffer = from_.out()->buffer();
    while (waiting_.size() < 8 && !buffer.empty()) {
      auto const size = Decoder(buffer.front(sizeof(RecordSize), spare_)).next<RecordSize>();
      waiting_.emplace_back(buffer.front(size, spare_));
      buffer.consume(size);
      if (seen_.size() < 256)
        seen_.push_back(waiting_.back());
    }
  }

  /// Applies all that has come, however many turns that takes.
  void deliver(Bytes bytes) const {
    if (to_.state() == Demuxer::State::lost)
      return;
    to_.in()->buffer().append(bytes);
    do
      to_.dispatch();
    while (to_.hasInput());
  }

  Parts anySeen(Input& input) const { return seen_[input.below(seen_.size())]; }

  static void spoilHeader(MsgHeader& header, Input& input) {
    switch (input.below(6)) {
    case 0:
      return void(header.entityId = input.next());
    case 1:
      return void(header.entityId = input.next<Zet::EntityId>());
    case 2:
      return void(header.attrId = Message::hello + input.next());
    case 3:
      return void(header.attrId = -header.attrId);
    case 4:
      return void(header.attrId = input.next<Zet::AttributeId>());
    default:
      return void(header.extraFlag ^= questionFlag);
    }
  }

  /// Puts the input's bytes in place of a stretch, which is counted from either end.
  static void spoilPayload(std::string& payload, Input& input) {
    std::size_t const distance = input.below(payload.size() + 1);
    std::size_t const offset = input.flag() ? distance : payload.size() - distance;
    Bytes const bytes = input.take(input.below(64));
    payload.replace(offset, input.flag() ? input.next() : bytes.size(), bytes);
  }

  /// Well formed and about a real attribute, but out of the blue.
  static Parts controlRecord(MsgHeader const& about, Input& input) {
    Parts record;
    record.header.entityId = about.entityId;
    record.header.attrId = input.oneOf({Message::syncMode, Message::transaction});
    record.header.extraFlag = input.flag() ? questionFlag : 0;
    KeyEncoder payload;
    if (record.header.attrId == Message::transaction)
      payload << about.attrId;
    record.payload = (payload << static_cast<std::uint8_t>(input.below(5))).bytes();
    return record;
  }

  /// No end of this version writes a choice of attributes, but each reads one.
  static void offerChoice(Parts& record, Input& input) {
    KeyEncoder list;
    list << std::uint16_t{12} << std::uint16_t{input.next()}
         << Zet::AttributeId{input.next<std::int16_t>()} << record.header.attrId;
    if (record.header.attrId > 0)
      list << childLinkTag;
    record.header.attrId =
        record.header.attrId > 0 ? Message::attributeChoice : -Message::attributeChoice;
    record.payload.insert(0, list.bytes());
  }

  void spoilFrame(std::string record, Input& input) const {
    std::size_t const offset = input.below(record.size());
    Bytes const bytes = input.take(input.next());
    deliver(record.replace(offset, bytes.size(), bytes));
  }

  Demuxer& from_;
  Demuxer& to_;
  std::vector<Parts>& seen_;
  std::deque<Parts> waiting_;
  std::vector<char> spare_ = std::vector<char>(maxRecordSize);
};

struct Link {
  Link(ReplicatedTrees const& original, Demuxer::Roots copies, Options const& options)
      : sharer(Zet::allocate<Demuxer>(Role::sharing, original.roots(), options)),
        mounter(Zet::allocate<Demuxer>(Role::mounting, std::move(copies), options)) {}

  void settle() {
    for (int turn = 0; down.carry(100) + up.carry(100) != 0; ++turn)
      require(turn < 1000, "the two ends fall silent");
  }

  void requireInStep() {
    settle();
    require(sharer->error().empty(), sharer->error());
    require(mounter->error().empty(), mounter->error());
    require(sharer->drained() && mounter->drained() && mounter->state() == Demuxer::State::inStep,
            "an honest link comes into step");
  }

  Zet::Ptr<Demuxer> sharer;
  Zet::Ptr<Demuxer> mounter;
  std::vector<Parts> seen;
  Wire down{*sharer, *mounter, seen};
  Wire up{*mounter, *sharer, seen};
};

void change(ReplicatedTrees& trees, Input& input) {
  std::mt19937 random(input.next());
  for (unsigned changes = input.below(24); changes > 0; --changes)
    trees.changeAtRandom(random);
}

Options anyOptions(Input& input) {
  return {.readOnly = input.below(8) == 1,
          .bufferSize = Out::minCapacity,
          .deferral = input.flag() ? Deferral::standing : Deferral::onDemand,
          .coalesce = input.flag()};
}

/// Fills the sender's buffer, so that it has to put off what follows.
void flood(ReplicatedTrees& trees, Input& input) {
  trees.config->configIntfIs(Testing::ethernet(input.below(3)))
      ->staticAccessListIs(std::string(Out::minCapacity + input.next(), 'x'));
}

void step(Link& link, ReplicatedTrees& original, ReplicatedTrees& copy, Input& input) {
  bool const upwards = input.flag();
  Wire& wire = upwards ? link.up : link.down;
  ReplicatedTrees& sender = upwards ? copy : original;
  switch (input.below(8)) {
  case 0:
  case 1:
    return wire.meddle(input);
  case 2:
  case 3:
    return change(sender, input);
  case 4:
    return flood(sender, input);
  case 5:
    return link.settle();
  default:
    return void(wire.carry(input.below(32)));
  }
}

} // namespace

void replication(Input& input) {
  ReplicatedTrees original;
  ReplicatedTrees copy;
  ReplicatedTrees bystander;
  change(original, input);
  change(copy, input);
  Options const plain{.bufferSize = Out::minCapacity};
  Link honest(original, bystander.roots(), plain);
  {
    Options const options = anyOptions(input);
    Link link(original, input.flag() ? Demuxer::Roots() : copy.roots(), options);
    input.repeat(64, [&] {
      try {
        step(link, original, copy, input);
      } catch (Zet::ReadOnlyException const&) {
        // A setter of the copy says so when the options, or a spoilt greeting, have made it that.
      }
    });
    link.settle();
  }
  honest.requireInStep();
  require(bystander.text() == original.text(), "another copy follows the original");
  Link(original, copy.roots(), plain).requireInStep();
  require(copy.text() == original.text(), "a new link mends the copy");
}

} // namespace Fuzzing
