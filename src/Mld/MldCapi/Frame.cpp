// SPDX-License-Identifier: Apache-2.0
#include <Mld/MldCapi/Frame.h>

namespace Routing::Mld {

// Runs a show command's sections in a fixed order on one printer, and turns an abort into a log
// line.
Zet::TraceHandle& _defaultTraceHandle() {
  static Zet::TraceHandle handle("Mld::Capi");
  return handle;
}

void printSections(Orvo::Origin const& entry, L3::VrfName const& vrfName, std::uint32_t fd,
                   std::uint32_t format, Sections const& sections) {
  cliprint::PrinterConfig config;
  cliprint::initPrinterConfig(config, fd, format);
  cliprint::Printer printer(config);
  try {
    printer.start();
    if (sections.read)
      sections.read();
    sections.heading(printer);
    printer.startDict("interfaces");
    sections.interfaces(printer);
    printer.endDict();
    if (sections.closing)
      sections.closing(printer);
    printer.end();
  } catch (cliprint::sigintException const&) {
    // Only an abort stops here, with whatever was still to print left out. Any other exception
    // from a section, such as a `RangeException`, goes on to the caller.
    _defaultTraceHandle().log(0, entry, "<Vrf:{}>{}: Abort exception caught", vrfName,
                              entry.function);
  }
}

} // namespace Routing::Mld
