// SPDX-License-Identifier: Apache-2.0
#pragma once

namespace Grace::Barrier {

/// Has the kernel run the writer's barrier on this process's processors too. Asked at each attach,
/// since a forked child may not have inherited the answer.
bool registered();

/// A full fence on every processor that runs a registered process; false if the kernel cannot.
bool everywhere();

} // namespace Grace::Barrier
