// SPDX-License-Identifier: Apache-2.0
#include <Orvo/Exception.h>
#include <Zet/Collections.h>
#include <Zet/Exception.h>
#include <Zet/ZetType.h>

namespace Zet {

void throwNullReference(PtrInterface const& owner, char const* attribute) {
  Orvo::raise<RangeException>("null _{0} parameter to mutator for {1}::{0} not allowed\"",
                              attribute, owner.fwkType()->name);
}

} // namespace Zet
