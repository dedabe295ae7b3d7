// SPDX-License-Identifier: Apache-2.0
#include <Mld/MldCapi/Frame.h>
#include <Mld/MldCapi/QuerierStatsRenderer.h>

namespace Routing::Mld {
namespace {

using cliprint::IntAttrInfo;
using cliprint::Printer;
using Record = Glarn::PacketStatisticsRecord;

// The bar in the column titles has to stand under the bar of the line above. For version 1 the
// upper line puts it after 30 + 10 + 18 = 58 characters, and the titles after 14 + 4 * 11 = 58.
void printHeading(Printer& printer, QuerierStatsMldVersion version) {
  switch (version) {
  case statsMldVersion1:
    printer.addFrills("%55s\n", "MLD Version 1 Statistics");
    printer.addFrills("%30s%-10s%18s%-15s\n", "", "Received", "", "|          Sent");
    printer.addFrills("%-13s %-10s %-10s %-10s %-10s %-15s %-10s\n", "Interface", "GenQuery",
                      "GSQuery", "Reports", "Dones", "|    GenQuery", "GSQuery");
    break;
  case statsMldVersion2:
    printer.addFrills("%55s\n", "MLD Version 2 Statistics");
    printer.addFrills("%30s%-10s%18s%-20s\n", "", "Received", "", "|               Sent");
    printer.addFrills("%-13s %-10s %-10s %-10s %-10s %-15s %-10s %-10s\n", "Interface", "GenQuery",
                      "GSQuery", "GSSQuery", "Reports", "|    GenQuery", "GSQuery", "GSSQuery");
    break;
  case statsAll:
    printer.addFrills("%65s\n", "MLD Total (Version1 + Version2) Statistics");
    // One more received column than in the version tables moves the bar by 11, to 30 + 10 + 29 =
    // 69, which is also 14 + 5 * 11.
    printer.addFrills("%30s%-10s%29s%-15s\n", "", "Received", "", "|    Sent");
    printer.addFrills("%-13s %-10s %-10s %-10s %-10s %-10s %-15s\n", "Interface", "Queries",
                      "Reports", "Dones", "Others", "Errors", "|    Queries");
    break;
  // Any other version returns before the rule of dashes, so it gets no heading at all.
  default:
    return;
  }
  // The parentheses matter: with braces the string would be made of two characters instead of 80
  // dashes.
  printer.addFrills("%s\n", std::string(80, '-'));
}

// Both versions use the same member names, such as reportsReceived, so each set needs a submodel
// of its own to stay apart when printBothVersions writes the two into one entry.
void addVersion1Members(Printer& printer, Record const& record) {
  printer.startSubmodel("v1Statistics");
  printer.addAttributesJson(
      IntAttrInfo("generalQueriesSent", record.v1GeneralQueriesSent()),
      IntAttrInfo("gsQueriesSent", record.v1GSQueriesSent()),
      IntAttrInfo("generalQueriesReceived", record.v1GeneralQueriesReceived()),
      IntAttrInfo("gsQueriesReceived", record.v1GSQueriesReceived()),
      IntAttrInfo("reportsReceived", record.v1ReportsReceived()),
      IntAttrInfo("donesReceived", record.v1DonesReceived()));
  printer.endSubmodel();
}

void addVersion2Members(Printer& printer, Record const& record) {
  printer.startSubmodel("v2Statistics");
  printer.addAttributesJson(
      IntAttrInfo("generalQueriesSent", record.v2GeneralQueriesSent()),
      IntAttrInfo("gsQueriesSent", record.v2GSQueriesSent()),
      IntAttrInfo("gssQueriesSent", record.v2GSSQueriesSent()),
      IntAttrInfo("generalQueriesReceived", record.v2GeneralQueriesReceived()),
      IntAttrInfo("gsQueriesReceived", record.v2GSQueriesReceived()),
      IntAttrInfo("gssQueriesReceived", record.v2GSSQueriesReceived()),
      IntAttrInfo("reportsReceived", record.v2ReportsReceived()));
  printer.endSubmodel();
}

// The last received column is 15 wide, not 10, to make room for the bar and blanks in the heading:
// the first sent number starts after 14 + 3 * 11 + 16 = 63 characters, right under the G of
// GenQuery, which follows the bar at 58 and four blanks.
void printVersion1(Printer& printer, Record const& record) {
  addVersion1Members(printer, record);
  printer.addFrills("%-13s %-10u %-10u %-10u %-15u %-10u %-10u\n", record.key().shortName(),
                    record.v1GeneralQueriesReceived(), record.v1GSQueriesReceived(),
                    record.v1ReportsReceived(), record.v1DonesReceived(),
                    record.v1GeneralQueriesSent(), record.v1GSQueriesSent());
}

// The 15-wide column is again the last received one, here the reports, so the sent numbers start
// at 63, 74 and 85 as their titles do.
void printVersion2(Printer& printer, Record const& record) {
  addVersion2Members(printer, record);
  printer.addFrills("%-13s %-10u %-10u %-10u %-15u %-10u %-10u %-10u\n", record.key().shortName(),
                    record.v2GeneralQueriesReceived(), record.v2GSQueriesReceived(),
                    record.v2GSSQueriesReceived(), record.v2ReportsReceived(),
                    record.v2GeneralQueriesSent(), record.v2GSQueriesSent(),
                    record.v2GSSQueriesSent());
}

// The JSON members keep the versions apart and are written first; the sums below are for the text
// row alone.
void printBothVersions(Printer& printer, Record const& record) {
  addVersion1Members(printer, record);
  addVersion2Members(printer, record);
  printer.addAttributesJson(IntAttrInfo("errorPacketsReceived", record.errorPacketsReceived()),
                            IntAttrInfo("otherPacketsReceived", record.otherPacketsReceived()));

  // The sums wrap like the counters themselves.
  std::uint32_t const generalQueriesReceived =
      record.v1GeneralQueriesReceived() + record.v2GeneralQueriesReceived();
  // Stored in 32 bits, 4294967295 and 2 add up to 1.
  std::uint32_t const reportsReceived = record.v1ReportsReceived() + record.v2ReportsReceived();
  // Adds five counters, two of version 1 and three of version 2: 3, 1, 4, 2 and 1 print as 11.
  std::uint32_t const queriesSent = record.v1GeneralQueriesSent() + record.v1GSQueriesSent() +
                                    record.v2GeneralQueriesSent() + record.v2GSQueriesSent() +
                                    record.v2GSSQueriesSent();
  // Dones are taken from version 1 alone, as the version 2 set has no such counter. Errors is the
  // 15-wide column here, which puts the sent sum at 14 + 4 * 11 + 16 = 74, under its title.
  printer.addFrills("%-13s %-10u %-10u %-10u %-10u %-15u %-12u\n", record.key().shortName(),
                    generalQueriesReceived, reportsReceived, record.v1DonesReceived(),
                    record.otherPacketsReceived(), record.errorPacketsReceived(), queriesSent);
}

// The entry is opened and closed whatever the version is, so the calls stay paired even when no
// branch is taken.
void printInterface(Printer& printer, Record const& record, QuerierStatsMldVersion version) {
  cliprint::StringAttrInfo interface("interface", record.key().stringValue());
  printer.startDictEntry(interface);
  if (version == statsMldVersion1)
    printVersion1(printer, record);
  else if (version == statsMldVersion2)
    printVersion2(printer, record);
  else if (version == statsAll)
    printBothVersions(printer, record);
  printer.endDictEntry();
}

} // namespace

void QuerierStatsRenderer::renderQuerierStatus(std::uint32_t fd, std::uint32_t format,
                                               QuerierStatsMldVersion version) const {
  auto const& table = required(querierStatus_, "querierStatus").packetStatisticsRecord();
  // The version is an argument of the call and not a field, so a lambda carries it to
  // printHeading, which needs it besides the printer.
  auto const heading = [&](Printer& printer) { printHeading(printer, version); };
  auto const interfaces = [&](Printer& printer) {
    // No filter and no look at the configuration: each record of the table gets an entry, unlike
    // in QuerierInfoRenderer.
    for (auto const& record : table)
      printInterface(printer, record, version);
  };
  printSections(ORVO_HERE, vrfName_, fd, format, {.heading = heading, .interfaces = interfaces});
}

} // namespace Routing::Mld
