// SPDX-License-Identifier: Apache-2.0
#pragma once

// A VRF name in the attribute log.

#include <L3/VrfName.h>
#include <Zet/NboAttrLog/Encoding.h>

namespace L3 {

inline Zet::NboAttrLog::Encoder& operator<<(Zet::NboAttrLog::Encoder& out, VrfName const& name) {
  return out << name.stringValue();
}

/// Raises the range exception for a name that is too long, as the constructor does.
inline Zet::NboAttrLog::Decoder& operator>>(Zet::NboAttrLog::Decoder& in, VrfName& name) {
  name = VrfName(in.next<Zet::String>());
  return in;
}

} // namespace L3
