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

std::size_t sizeOfRecord(Bytes record) { return Decoder(record).next<RecordSize>(); }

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
  bool carry(std::size_t records = -1) {
    collect();
    bool const any = !waiting_.empty();
    for (; records > 0 && !waiting_.empty(); --records) {
      deliver(waiting_.front().framed());
      waiting_.pop_front();
    }
    return any;
  }

  void meddle(Input& input) {
    collect();
    if (waiting_.empty())
      waiting_.emplace_back();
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
      return void(waiting_.insert(victim, seen_.empty() ? Parts() : anySeen(input)));
    case Meddling::choice:
      return offerChoice(*victim, input);
    default:
      return spoilFrame(victim->framed(), input);
    }
  }

private:
  enum class Meddling { header, payload, drop, swap, replay, choice, frame, count };

  void collect() {
    from_.resend();
    RingBuffer& buffer = from_.out()->buffer();
    std::string bytes;
    for (std::span const stretch : buffer.filled())
      bytes.append(stretch.data(), stretch.size());
    buffer.consume(bytes.size());
    for (Bytes rest = bytes; !rest.empty(); rest.remove_prefix(sizeOfRecord(rest))) {
      waiting_.emplace_back(rest.substr(0, sizeOfRecord(rest)));
      if (seen_.size() < 256)
        seen_.push_back(waiting_.back());
    }
  }

  void deliver(Bytes bytes) const {
    if (to_.state() == Demuxer::State::lost)
      return;
    to_.in()->buffer().append(bytes);
    to_.dispatch();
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

  /// No end of this version writes a choice of attributes, but each reads one.
  static void offerChoice(Parts& record, Input& input) {
    std::array<char, 16> storage{};
    Encoder list(storage);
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
};

struct Link {
  Link(ReplicatedTrees const& original, Demuxer::Roots copies, Options const& options)
      : sharer(Zet::allocate<Demuxer>(Role::sharing, original.roots(), options)),
        mounter(Zet::allocate<Demuxer>(Role::mounting, std::move(copies), options)) {}

  void settle() {
    for (int turn = 0; down.carry() + up.carry() != 0; ++turn)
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

void step(Link& link, ReplicatedTrees& original, ReplicatedTrees* copy, Input& input) {
  bool const upwards = input.flag();
  Wire& wire = upwards ? link.up : link.down;
  switch (input.below(4)) {
  case 0:
    return wire.meddle(input);
  case 1:
    return void(wire.carry(input.next()));
  case 2:
    return change(upwards && copy ? *copy : original, input);
  default:
    return link.settle();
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
    input.repeat(64, [&] { step(link, original, options.readOnly ? nullptr : &copy, input); });
    link.settle();
  }
  honest.requireInStep();
  require(bystander.text() == original.text(), "another copy follows the original");
  Link(original, copy.roots(), plain).requireInStep();
  require(copy.text() == original.text(), "a new link mends the copy");
}

} // namespace Fuzzing
