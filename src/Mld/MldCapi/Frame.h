// SPDX-License-Identifier: Apache-2.0
#pragma once

// What the renderers have in common. Not for hosts.

#include <Bexa/IntfId.h>
#include <L3/VrfName.h>
#include <Zet/Exception.h>
#include <Zet/Ptr.h>
#include <Zet/TraceHandle.h>
#include <cliprint/Printer.h>

#include <functional>

namespace Routing::Mld {

/// The facility "Mld::Capi".
Zet::TraceHandle& _defaultTraceHandle();

inline constexpr unsigned entryTraceLevel = 8;

/// The output of a show command: a table or a dictionary of interfaces, with text around it.
struct Sections {
  using Section = std::function<void(cliprint::Printer&)>;

  /// Runs before anything is printed. An abort that comes meanwhile takes effect after it.
  std::function<void()> read = {};
  Section heading;
  Section interfaces;
  Section closing = {};
};

/// Prints the sections. An abort is logged in the name of `entry`, and goes no further.
void printSections(Orvo::Origin const& entry, L3::VrfName const& vrfName, std::uint32_t fd,
                   std::uint32_t format, Sections const& sections);

/// The empty interface is no filter.
inline bool filteredOut(Bexa::IntfId filter, Bexa::IntfId intfId) {
  return filter != Bexa::IntfId() && filter != intfId;
}

template <class T>
T& required(Zet::Ptr<T> const& object, char const* attribute) {
  if (!object)
    Orvo::raise<Zet::RangeException>("cannot render: {} is null", attribute);
  return *object;
}

} // namespace Routing::Mld
