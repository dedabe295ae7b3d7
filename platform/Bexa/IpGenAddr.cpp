// SPDX-License-Identifier: Apache-2.0
#include <Bexa/IpGenAddr.h>
#include <Zet/Text.h>

#include <fmt/format.h>

#include <span>

#include <arpa/inet.h>

namespace Bexa {
namespace {

// Reads and prints addresses of both families from one 16-byte form. A colon selects IPv6; other
// text must be a dotted quad, whose four bytes go last, behind ::ffff. The stored family then
// selects the printed form.
Ip6Addr mapIpv4(std::string_view text) {
  Ip6Addr::Bytes bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  if (text.find('\0') != std::string_view::npos ||
      inet_pton(AF_INET, std::string(text).c_str(), std::span(bytes).last<4>().data()) != 1)
    Zet::throwRangeException(fmt::format("\"{}\" is not an IP address", text));
  return Ip6Addr(bytes);
}

} // namespace

IpGenAddr::IpGenAddr(std::string_view text) {
  if (text.empty())
    return;
  bool const isIpv6 = text.find(':') != std::string_view::npos;
  family_ = isIpv6 ? AddressFamily::ipv6 : AddressFamily::ipv4;
  address_ = isIpv6 ? Ip6Addr(text) : mapIpv4(text);
}

Zet::String IpGenAddr::stringValue() const {
  if (family_ == AddressFamily::unknown)
    return {};
  if (family_ == AddressFamily::ipv4)
    return fmt::to_string(fmt::join(std::span(address_.bytes()).last<4>(), "."));
  return address_.stringValue();
}

IpGenAddr sequenceToValue(Zet::String::IteratorConst& at, Zet::String::IteratorConst const& end,
                          IpGenAddr*) {
  return IpGenAddr(Zet::nextToken(at, end));
}

} // namespace Bexa
