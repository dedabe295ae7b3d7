// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>

namespace Zet {

/// The bits of an adapter's flag word.
namespace Flag {
/// A local change is refused.
inline constexpr std::uint32_t readOnlyProxy = 0x4;
/// A change from the peer is refused.
inline constexpr std::uint32_t readOnlyPeer = 0x8;
/// A record from the peer is being applied, so the next change heard is not to be sent back.
inline constexpr std::uint32_t isActive = 0x10;
/// The peer has begun to list what it holds, and has not named this entity yet.
inline constexpr std::uint32_t isMarkedForDeletion = 0x20;
/// The adapter does not keep its entity alive.
inline constexpr std::uint32_t weakReference = 0x40;
/// Local changes are not sent.
inline constexpr std::uint32_t suspended = 0x100;
/// The record operations do nothing at all.
inline constexpr std::uint32_t silent = 0x2000;
/// `Deferral::onDemand`.
inline constexpr std::uint32_t deferOnDemand = 0x100000;
/// A resend pass is running, and has looked at the room for the next record itself.
inline constexpr std::uint32_t handlingScheduledFlowOut = 0x400000;
/// The record that introduces this entity to the peer is being written.
inline constexpr std::uint32_t introducing = 0x2000000;
/// The peer knows this entity, so its changes can be sent.
inline constexpr std::uint32_t connected = 0x4000000;
/// `Options::coalesce`.
inline constexpr std::uint32_t alwaysDefer = 0x8000000;
} // namespace Flag

/// An adapter's flag word.
class Zet_BitSet {
public:
  constexpr Zet_BitSet(std::uint32_t bits = 0) : bits_(bits) {}

  /// The bits that one adapter can hand to another.
  static constexpr std::uint32_t notificationBitMask() { return 0xfa8fffff; }

  std::uint32_t bits() const { return bits_; }
  bool has(std::uint32_t anyOf) const { return (bits_ & anyOf) != 0; }
  void set(std::uint32_t flags, bool on = true) { bits_ = on ? bits_ | flags : bits_ & ~flags; }

  /// Clears a flag and returns whether it was set.
  bool take(std::uint32_t flag) {
    bool const was = has(flag);
    set(flag, false);
    return was;
  }

  void notificationFlagsIs(Zet_BitSet flags) {
    bits_ = (bits_ & ~notificationBitMask()) | (flags.bits_ & notificationBitMask());
  }

private:
  std::uint32_t bits_;
};

/// Gives a flag a value until the scope is left, by whatever way.
class FlagScope {
public:
  FlagScope(Zet_BitSet& word, std::uint32_t flag, bool on = true)
      : word_(word), flag_(flag), was_(word.has(flag)) {
    word_.set(flag_, on);
  }
  FlagScope(FlagScope const&) = delete;
  FlagScope& operator=(FlagScope const&) = delete;
  ~FlagScope() { word_.set(flag_, was_); }

private:
  Zet_BitSet& word_;
  std::uint32_t flag_;
  bool was_;
};

} // namespace Zet
