// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <Bexa/Ip6Addr.h>
#include <Zet/Object.h>

namespace Routing::Mld {

/// The sources of one statically joined group.
class SourceByGroup final : public Zet::Object<SourceByGroup, Zet::Entity> {
public:
  using SourceAddrMap = Zet::RbTreeMap<Bexa::Ip6Addr, bool>;
  using ZetSourceAddr = SourceAddrMap::Entry;

  // The handler gets the source address by reference and not its flag. One that needs the address
  // after it returns must copy it.
  class NotifieeConst : public Zet::Reactor<SourceByGroup> {
  public:
    virtual void onSourceAddr(Bexa::Ip6Addr const& /*address*/) {}
    virtual void onSourceAddrzetImmediate() {}
    virtual void onSourceAddr() {}
  };
  using Notifiee = Zet::MutableReactor<NotifieeConst>;
  class ZetNboAttrLogSa;

  // The group is fixed here for the life of the object, since `groupAddr_` is const and has no
  // setter.
  explicit SourceByGroup(Bexa::Ip6Addr const& groupAddr) : groupAddr_(groupAddr) {}

  Bexa::Ip6Addr const& groupAddr() const { return groupAddr_; }

  /// The model gives the flag of a source no meaning; it only keeps it.
  SourceAddrMap const& sourceAddr() const { return sourceAddr_; }
  // A source that is present may hold false, so a false result does not prove that it is absent.
  // To test for presence, look in the map from `sourceAddr()`.
  bool sourceAddr(Bexa::Ip6Addr const& address) const { return sourceAddr_[address]; }
  // Address and flag travel together, because the entry is a plain value and not an object that
  // could be changed after it is fetched.
  void sourceAddrIs(Bexa::Ip6Addr const& address, bool value) { set<"sourceAddr">(address, value); }
  void newSourceAddr(Bexa::Ip6Addr const& address, bool value) {
    create<"sourceAddr">(address, value);
  }
  bool sourceAddrDel(Bexa::Ip6Addr const& address) { return remove<"sourceAddr">(address); }
  bool sourceAddrDel(SourceAddrMap::Iterator const& at) { return remove<"sourceAddr">(at); }
  void sourceAddrDelAll() { removeAll<"sourceAddr">(); }
  void sourceAddrNotify(Bexa::Ip6Addr const& address) { notify<"sourceAddr">(address); }

private:
  Bexa::Ip6Addr const groupAddr_;
  // A red-black tree keeps its keys sorted, so a walk meets the sources in address order, whatever
  // the order in which they were added.
  SourceAddrMap sourceAddr_;

public:
  static Zet::ZetType const _zetType;
  static constexpr Zet::Rows attributes{
      Zet::Key{"groupAddr", 258, &SourceByGroup::groupAddr_},
      Zet::ValueCollection{"sourceAddr", 259, &SourceByGroup::sourceAddr_,
                           &NotifieeConst::onSourceAddr},
  };
};

} // namespace Routing::Mld
