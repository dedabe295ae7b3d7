// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "Link.h"
#include <Mld/MldConfig/Adapters.h>
#include <Mld/MldStatus/Adapters.h>

#include <fmt/format.h>

namespace Testing {

using Zet::NboAttrLog::MsgHeader;

template <class... Values>
std::string encoded(Values const&... values) {
  // Twice the limit, so a payload of full record size still fits when its frame is encoded around
  // it.
  std::vector<char> storage(2 * Zet::NboAttrLog::maxRecordSize);
  Zet::NboAttrLog::Encoder out(storage);
  ((out << values), ...);
  return std::string(out.bytes());
}

// A header with its payload already encoded. The C++ type of each value decides its width on the
// wire, a bare int taking four bytes, so tests spell out uint8_t or uint16_t where a field is
// narrower.
struct Record {
  template <class... Values>
  Record(MsgHeader const& header, Values const&... values)
      : header(header), payload(encoded(values...)) {}

  /// The record as the stream carries it.
  operator std::string() const {
    // The frame around a payload takes 26 bytes: 2 for this size, 22 for the header, and a leading
    // 1 and a closing 3 of one byte each. The size counts itself.
    return encoded(static_cast<std::uint16_t>(payload.size() + 26), header, std::uint8_t{1},
                   std::string_view(payload), std::uint8_t{3});
  }

  bool operator==(Record const&) const = default;
  // GoogleTest finds this by argument lookup. It shows 48 payload bytes at most, so long records
  // that differ further on print alike.
  friend void PrintTo(Record const& r, std::ostream* out) {
    *out << fmt::format("({} {:#x} {} {} {:#x} {}: {:02x})", r.header.entityId, r.header.attrId,
                        r.header.variableLength, r.header.length, r.header.linkTag,
                        r.header.extraFlag, fmt::join(r.payload.substr(0, 48), ""));
  }

  MsgHeader header;
  std::string payload;
};

using Records = std::vector<Record>;

/// Takes what an end has written so far, which its peer then never gets.
inline Records takeRecords(Link::Demuxer& end) {
  auto& buffer = end.out()->buffer();
  Zet::NboAttrLog::In in(buffer.size() + 1);
  // The buffer can wrap round, so its content comes in two stretches that have to be joined in
  // order before records are parsed.
  for (std::span const stretch : buffer.filled())
    in.buffer().append({stretch.data(), stretch.size()});
  buffer.consume(buffer.size());

  Records records;
  while (auto const header = in.nextHeader())
    records.emplace_back(*header, in.payload().take(in.payload().remaining()));
  return records;
}

/// Gives an end bytes that its peer did not write.
inline void feed(Link::Demuxer& end, std::string const& bytes) {
  end.in()->buffer().append(bytes);
  end.dispatch();
}

/// A small tree of all ten types, in step with its copy.
class Replicated : public testing::Test {
protected:
  using Options = Link::Options;
  using Out = Zet::NboAttrLog::Out;

  Replicated() { connect(); }

  void connect(Options sharing = {}, Options mounting = {}) {
    // Overrides whatever the caller asked for: fill() and the tests of a full log count on the
    // smallest buffer.
    sharing.bufferSize = mounting.bufferSize = Out::minCapacity;
    link.reset();
    link.emplace(original, copy, sharing, mounting);
    link->settle();
    gone_.first = giveOutAndDelete(original, sharer());
    // A read-only copy would throw on making the member. gone_.second then keeps its value from an
    // earlier connection.
    if (!sharing.readOnly && !mounting.readOnly)
      gone_.second = giveOutAndDelete(copy, mounter());
  }

  Link::Demuxer& sharer() const { return *link->sharer; }
  Link::Demuxer& mounter() const { return *link->mounter; }

  template <class T>
  static auto adapterOn(Link::Demuxer const& end, Zet::Ptr<T> const& entity) {
    return Zet::dynamicCast<typename T::ZetNboAttrLogSa>(entity->zetNboAttrLogSa(end.out()));
  }
  auto adapter(auto const& entity) const { return adapterOn(sharer(), entity); }
  // Dereferences the adapter, so the entity must be on the sharing end's log. Take the identifier
  // before deleting the entity.
  Zet::EntityId id(auto const& entity) const { return adapter(entity)->entityId(); }

  Zet::Ptr<Routing::Mld::ConfigIntf> copyOfIntf() const { return copy.config->configIntf(eth1); }

  /// An identifier that the end has given an entity that both ends have deleted since.
  Zet::EntityId goneId(Link::Demuxer const& end) const {
    return end.role() == Link::Role::sharing ? gone_.first : gone_.second;
  }

  /// Writes records for no entity until the log has room for just so many small ones.
  void fill(Link::Demuxer const& end, std::size_t records = 0) const {
    // Each record written takes 26 + 17 = 43 bytes. With `records` at 3 the loop stops with 86 to
    // 128 bytes free above the reserve, and with 0 it stops just below the reserve.
    while (end.out()->writableBytes() >= Out::reserve + records * 43)
      end.out()->write({goneId(end), 0x200}, std::string_view("seventeen bytes.."));
  }

  void expectEqual() {
    // A fatal failure in settle() leaves only settle(), so the texts are compared even then.
    link->settle();
    EXPECT_EQ(copy.text(), original.text());
  }

  Bexa::IntfId const eth1 = ethernet(1);
  Bexa::IntfId const eth2 = ethernet(2);
  L3::VrfName const red = "red";
  ReplicatedTrees original;
  ReplicatedTrees copy;
  // These initialisers read original and eth1, so they must stay declared after them.
  Zet::Ptr<Routing::Mld::ConfigIntf> intf = original.config->configIntfIs(eth1);
  Zet::Ptr<Routing::Mld::QuerierConfig> querier = intf->querierConfigIs("q");
  Zet::Ptr<Routing::Mld::StaticGroupConfig> groups =
      intf->staticConfigIs()->staticGroupConfigIs("g");
  Zet::Ptr<Routing::Mld::SourceByGroup> sources = groups->sourceByGroupIs(address(1));
  Zet::Ptr<Routing::Mld::VrfClearConfig> clear = original.clear->clearConfigIs(red);
  Zet::Ptr<Routing::Mld::VrfClearStatus> cleared = original.cleared->clearStatusIs(red);
  std::optional<Link> link;

private:
  Zet::EntityId giveOutAndDelete(ReplicatedTrees const& trees, Link::Demuxer const& end) {
    Zet::Ptr const member = trees.clear->clearConfigIs("gone");
    link->settle();
    // The identifier has to be read while the member is alive. The second settle() then lets both
    // ends learn of the deletion, so later records for it are dropped and not taken for an error.
    Zet::EntityId const id = adapterOn(end, member)->entityId();
    trees.clear->clearConfigDel("gone");
    link->settle();
    return id;
  }

  std::pair<Zet::EntityId, Zet::EntityId> gone_;
};

} // namespace Testing
