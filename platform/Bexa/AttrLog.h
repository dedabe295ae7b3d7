// SPDX-License-Identifier: Apache-2.0
#pragma once

// The network values in the attribute log. Any bytes of the right number are a value.

#include <Bexa/IntfId.h>
#include <Bexa/Ip6Addr.h>
#include <Zet/NboAttrLog/Encoding.h>

namespace Bexa {

inline Zet::NboAttrLog::Encoder& operator<<(Zet::NboAttrLog::Encoder& out, IntfId intfId) {
  return out << intfId.raw();
}

inline Zet::NboAttrLog::Decoder& operator>>(Zet::NboAttrLog::Decoder& in, IntfId& intfId) {
  intfId = IntfId::fromRaw(in.next<std::uint64_t>());
  return in;
}

inline Zet::NboAttrLog::Encoder& operator<<(Zet::NboAttrLog::Encoder& out, Ip6Addr const& address) {
  return out.append({reinterpret_cast<char const*>(address.bytes().data()), sizeof address});
}

inline Zet::NboAttrLog::Decoder& operator>>(Zet::NboAttrLog::Decoder& in, Ip6Addr& address) {
  Ip6Addr::Bytes bytes;
  std::memcpy(bytes.data(), in.take(bytes.size()).data(), bytes.size());
  address = Ip6Addr(bytes);
  return in;
}

} // namespace Bexa
