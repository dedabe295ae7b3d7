// SPDX-License-Identifier: Apache-2.0
#pragma once

// What a group renderer has read and not yet put into a view: the records that passed its filters,
// as the tables gave them.
//
// A show command prints its view once and drops it. Made of the status model's own objects, that
// view takes more memory than the records it comes from, and building it and tearing it down would
// be a third of the render. So a renderer whose view nobody else holds prints straight from its
// reading, in the order the view would have had, and keeps the reading until someone asks for the
// view. The view is built then, with the calls that reading into it would have made. Not for hosts.

#include <Gmp/Status.h>
#include <Mld/MldCapi/OrderedIntfStatus.h>
#include <Mld/MldGlarnStatus.h>
#include <Tumo/Local.h>
#include <cliprint/Printer.h>

#include <string>

namespace Routing::Mld {

class GroupRenderer;

/// Prints the dictionary of interfaces of the group table: an entry for each interface, in it one
/// for each group, in that one for each source, and a line of text for each source. The view and a
/// reading print through it, so that they print the same.
class GroupPrinter {
public:
  explicit GroupPrinter(cliprint::Printer& printer) : printer_(printer) {}

  void startIntf(Bexa::IntfId intfId);
  void startGroup(Bexa::Ip6Addr const& groupAddr);
  void source(Bexa::Ip6Addr const& sourceAddr, Gmp::Glarn::FilterMode filterMode);
  /// Ends the group or the interface.
  void end();

  /// The view, as the reading that would make it prints.
  void print(OrderedIntfStatus const& view);

private:
  cliprint::Printer& printer_;
  Zet::String intfName_;
  /// Padding is most of the cost of printing, so a row's half that names its group is formatted
  /// once for all the sources of the group.
  std::string rowStart_;
};

class GroupReading {
public:
  /// Reads the tables that the renderer's type filter chooses, through its filters. A damaged table
  /// ends only its own walk.
  explicit GroupReading(GroupRenderer const& renderer);
  GroupReading(GroupReading const&) = delete;
  GroupReading& operator=(GroupReading const&) = delete;

  /// What printing the view that it makes would print.
  void print(GroupPrinter& printer) const;
  /// Makes in the view what reading the same records into it would have made.
  void addTo(OrderedIntfStatus& view) const;

private:
  // As large as a table, and gone with the reading: in regions of their own, so that the heap is
  // not left to sort through them when they go.
  Tumo::Local<Gmp::Glarn::Membership> memberships_;
  Tumo::Local<Glarn::Group> groups_;
  Tumo::Local<Glarn::Source> sources_;
};

} // namespace Routing::Mld
