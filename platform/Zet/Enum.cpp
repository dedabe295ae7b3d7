// SPDX-License-Identifier: Apache-2.0
#include <Orvo/Exception.h>
#include <Zet/Enum.h>
#include <Zet/Text.h>

#include <algorithm>

namespace Zet {

// Turns the numbers of an enumeration into names and back by searching its enumerators in order,
// raising the range exception where a number or name to be checked is not listed.
std::uint32_t EnumType::instance(std::uint32_t value) const {
  if (std::ranges::count(enumerators, value, &Enumerator::value) == 0)
    Orvo::raise<RangeException>("{} has no enumerator of value {}", name, value);
  return value;
}

std::uint32_t EnumType::instance(String const& enumerator) const {
  auto const found = std::ranges::find(enumerators, enumerator.view(), &Enumerator::name);
  if (found == enumerators.end())
    Orvo::raise<RangeException>("{} has no enumerator named '{}'", name, enumerator.view());
  return found->value;
}

String EnumType::stringValue(std::uint32_t value) const {
  // If two enumerators share a value, the one listed first gives the text.
  auto const found = std::ranges::find(enumerators, value, &Enumerator::value);
  return found == enumerators.end() ? valueToStrep(value) : found->name;
}

std::uint32_t EnumType::sequenceToValue(String::IteratorConst& at,
                                        String::IteratorConst const& end) const {
  // A leading digit means a number, which is taken without a check against the enumerators, so
  // that the text of an unnamed value reads back.
  if (at != end && *at >= '0' && *at <= '9')
    return Zet::sequenceToValue(at, end, static_cast<std::uint32_t*>(nullptr));
  return instance(nextToken(at, end));
}

} // namespace Zet
