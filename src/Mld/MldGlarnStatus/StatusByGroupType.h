// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <Mld/MldGlarnStatus/Status.h>
#include <Mld/MldStatus/GroupType.h>
#include <Zet/Object.h>

namespace Routing::Mld::Glarn {

/// Holds on to the static and the dynamic status of a VRF. It neither makes nor mounts them, and
/// announces nothing.
class StatusByGroupType final : public Zet::Object<StatusByGroupType> {
public:
  using StatusMap = Zet::HashMap<GroupType, Zet::Ptr<Status>>;
  using ZetStatus = StatusMap::Entry;

  StatusMap const& status() const { return status_; }
  Zet::Ptr<Status> status(GroupType type) const { return status_[type]; }
  /// A null status removes the entry.
  void statusIs(GroupType type, Zet::Ptr<Status> const& status) { set<"status">(type, status); }
  void newStatus(GroupType type, Zet::Ptr<Status> const& status) { create<"status">(type, status); }
  Zet::Ptr<Status> statusDel(GroupType type) { return remove<"status">(type); }
  Zet::Ptr<Status> statusDel(StatusMap::Iterator const& at) { return remove<"status">(at); }
  void statusDelAll() { removeAll<"status">(); }
  void statusNotify(GroupType type) { notify<"status">(type); }

private:
  StatusMap status_;

public:
  static Zet::ZetType const _zetType;
  static constexpr Zet::Rows attributes{
      Zet::ValueCollection{"status", 130, &StatusByGroupType::status_},
  };
};

Zet::Ptr<StatusByGroupType> statusByGroupTypeFactory();

} // namespace Routing::Mld::Glarn
