// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <functional>

namespace Testing {

/// Runs `prepare` and then `work` in a child process, and fails the test if `work` allocates or
/// makes a system call. This folder is a program of its own because it replaces `operator new`.
void expectFrugal(std::function<void()> const& work, std::function<void()> const& prepare = [] {});

} // namespace Testing
