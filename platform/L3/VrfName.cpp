// SPDX-License-Identifier: Apache-2.0
#include <L3/VrfName.h>
#include <Zet/Text.h>

namespace L3 {

// Checks the length whenever a name is built from text, parsed text included: 100 bytes pass and
// 101 raise the exception.
VrfName::VrfName(Zet::String name) : name_(std::move(name)) {
  if (name_.size() > maxLength)
    Zet::throwRangeException("VrfName::bytes > VrfName::maxLength not allowed");
}

VrfName sequenceToValue(Zet::String::IteratorConst& at, Zet::String::IteratorConst const& end,
                        VrfName*) {
  return Zet::sequenceToValue(at, end, static_cast<Zet::String*>(nullptr));
}

} // namespace L3
