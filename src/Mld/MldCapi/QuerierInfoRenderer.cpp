// SPDX-License-Identifier: Apache-2.0
#include <Mld/MldCapi/Frame.h>
#include <Mld/MldCapi/QuerierInfoRenderer.h>
#include <Mld/MldCapi/TimeString.h>
#include <Zet/Clock.h>

#include <limits>

namespace Routing::Mld {
namespace {

using cliprint::FloatAttrInfo;
using cliprint::IntAttrInfo;
using cliprint::Printer;
using cliprint::StringAttrInfo;
using Record = Glarn::QuerierStatisticsRecord;

/// Positive infinity stands for a timer that is not running and 0 for one that was never set:
/// neither is a time on the clock.
bool isRunning(double expiryTime) {
  // Both sentinels are compared exactly, so an expiry time that has already passed still counts as
  // running, and timeLeft then hands timeString a negative difference.
  return expiryTime != std::numeric_limits<double>::infinity() && expiryTime != 0.0;
}

// The widths 16, 40, 10, 10 and 10 are those of printInformationRow and have to change with them.
// A title wider than its column is stacked over three lines, such as General, Query, Expiry.
void printInformationHeading(Printer& printer) {
  constexpr std::string_view format = "%-16s %-40s %-10s %-10s %-10s\n";
  printer.addFrills(format, "Interface", "Querier", "General", "Other", "Version");
  printer.addFrills(format, "", "", "Query", "Querier", "");
  printer.addFrills(format, "", "", "Expiry", "Expiry", "");
  printer.addFrills(format, "---------", "-------", "----------", "---------", "-------");
}

// Shares its eight widths with printParametersRow. Titles read downwards: the seventh column is
// Last, Listener, Query, Interval.
void printParametersHeading(Printer& printer) {
  constexpr std::string_view format = "%-13s %-10s %-10s %-10s %-10s %-10s %-10s %-10s\n";
  printer.addFrills(format, "Interface", "Robustness", "Query", "Query", "Startup", "Startup",
                    "Last", "Last");
  printer.addFrills(format, "", "", "Interval", "Response", "Query", "Query", "Listener",
                    "Listener");
  printer.addFrills(format, "", "", "", "Interval", "Interval", "Count", "Query", "Query");
  printer.addFrills(format, "", "", "", "", "", "", "Interval", "Count");
  printer.addFrills(format, "---------", "----------", "--------", "---------", "---------",
                    "-------", "--------", "--------");
}

std::uint32_t versionNumber(QuerierConfig const& config) { return config.querierVersion(); }

// Expiry times are on the clock of Zet::now(), so the difference is what remains: an expiry of 130
// at time 100 passes 30 to timeString.
Zet::String timeLeft(double expiryTime) {
  return isRunning(expiryTime) ? timeString(expiryTime - Zet::now()) : "N/A";
}

/// The monotonic clock means nothing on another machine, so JSON gives the wall-clock time.
void addExpiryMember(Printer& printer, char const* name, double expiryTime) {
  // Moves the time from one clock to the other by adding what remains to the present wall-clock
  // time: expiry 130, now 100 and UTC 5000 give 5030. A timer that is not running gets no member
  // at all, where the text shows N/A.
  if (isRunning(expiryTime))
    printer.addAttributesJson(FloatAttrInfo(name, Zet::utcNow() + expiryTime - Zet::now()));
}

// Runs for both kinds of row, so the JSON does not depend on renderParameters. The version, the
// startup count and the two last-listener values come from the configuration, the rest from the
// status record.
void addMembers(Printer& printer, Record const& record, QuerierConfig const& config) {
  printer.addAttributesJson(
      StringAttrInfo("querier", record.electedQuerierAddr().stringValue()),
      StringAttrInfo("version", std::to_string(versionNumber(config))),
      IntAttrInfo("robustness", record.robustness()),
      FloatAttrInfo("queryInterval", record.queryInterval()),
      FloatAttrInfo("queryResponseInterval", record.queryResponseInterval()),
      FloatAttrInfo("startupQueryInterval", record.startupQueryInterval()),
      IntAttrInfo("startupQueryCount", config.startupQueryCount()),
      FloatAttrInfo("lastListenerQueryInterval", config.lastListenerQueryInterval()),
      IntAttrInfo("lastListenerQueryCount", config.lastListenerQueryCount()));
  addExpiryMember(printer, "generalQueryExpiryTime", record.generalQueryExpiryTime());
  addExpiryMember(printer, "otherQuerierExpiryTime", record.otherQuerierExpiryTime());
}

void printInformationRow(Printer& printer, Record const& record, QuerierConfig const& config) {
  printer.addFrills("%-16s %-40s %-10s %-10s %-10u\n", record.key().shortName(),
                    record.electedQuerierAddr().stringValue(),
                    timeLeft(record.generalQueryExpiryTime()),
                    timeLeft(record.otherQuerierExpiryTime()), versionNumber(config));
}

// %g drops trailing zeros, so an interval of 125.0 prints as 125 and one of 0.25 as 0.25.
void printParametersRow(Printer& printer, Record const& record, QuerierConfig const& config) {
  printer.addFrills("%-13s %-10u %-10g %-10g %-10g %-10u %-10g %-10u\n", record.key().shortName(),
                    record.robustness(), record.queryInterval(), record.queryResponseInterval(),
                    record.startupQueryInterval(), config.startupQueryCount(),
                    config.lastListenerQueryInterval(), config.lastListenerQueryCount());
}

} // namespace

// Neither pointer is checked here; renderQuerierInfo passes both through required before it uses
// them.
QuerierInfoRenderer::QuerierInfoRenderer(L3::VrfName vrfName, Bexa::IntfId intfIdFilter,
                                         bool renderParameters,
                                         Zet::Ptr<Glarn::QuerierStatus const> const& querierStatus,
                                         Zet::Ptr<IntfConfig const> const& querierConfig)
    : vrfName_(std::move(vrfName)),
      intfIdFilter_(intfIdFilter),
      renderParameters_(renderParameters),
      querierStatus_(querierStatus),
      querierConfig_(querierConfig) {}

bool QuerierInfoRenderer::skipInterface(Bexa::IntfId intfId) const {
  return filteredOut(intfIdFilter_, intfId);
}

void QuerierInfoRenderer::renderQuerierInfo(std::uint32_t fd, std::uint32_t format) const {
  ORVO_TRACE_TO(_defaultTraceHandle(), entryTraceLevel,
                "<Vrf:{}>renderQuerierInforenderParameters {:d}", vrfName_, renderParameters_);
  auto const& table = required(querierStatus_, "querierStatus").querierStatisticsRecord();
  IntfConfig const& root = required(querierConfig_, "querierConfig");
  // The reference config in the loop may name this object, so it has to live outside the loop.
  QuerierConfig const defaults("defaults");
  // Heading and row are chosen by the same flag because their column widths only fit in these
  // pairs.
  auto const heading = renderParameters_ ? printParametersHeading : printInformationHeading;
  auto const printRow = renderParameters_ ? printParametersRow : printInformationRow;

  auto const interfaces = [&](Printer& printer) {
    for (auto const& record : table) {
      // The walk follows the status table, and the configuration only narrows it: with records for
      // A and B and configuration for B and C, only B is printed. Skipping comes before
      // startDictEntry, so a skipped interface leaves no empty entry.
      auto const intf = root.configIntf(record.key());
      if (!intf || skipInterface(record.key()))
        continue;
      QuerierConfig const& config = intf->querierConfig() ? *intf->querierConfig() : defaults;
      // The entry is keyed by stringValue, while the text row shows shortName.
      StringAttrInfo interface("interface", record.key().stringValue());
      printer.startDictEntry(interface);
      addMembers(printer, record, config);
      printRow(printer, record, config);
      printer.endDictEntry();
    }
  };
  printSections(ORVO_HERE, vrfName_, fd, format, {.heading = heading, .interfaces = interfaces});
}

} // namespace Routing::Mld
