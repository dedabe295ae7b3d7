// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <Zet/NboAttrLog/Demuxer.h>
#include <support/ReplicatedTrees.h>

#include <gtest/gtest.h>

namespace Testing {

/// Both ends of a connection, with the test in place of the socket: nothing moves unless it says.
struct Link {
  using Demuxer = Zet::NboAttrLog::Demuxer;
  using Options = Zet::NboAttrLog::Options;
  using Role = Zet::NboAttrLog::Role;
  static constexpr std::size_t everything = -1;

  Link(ReplicatedTrees const& original, ReplicatedTrees const& copy, Options const& sharing = {},
       Options const& mounting = {})
      : sharer(Zet::allocate<Demuxer>(Role::sharing, original.roots(), sharing)),
        mounter(Zet::allocate<Demuxer>(Role::mounting, copy.roots(), mounting)) {}

  /// Hands over at most so many bytes, and has them applied. With `resend` false, `from` is not
  /// given a turn to write first.
  static void carry(Demuxer& from, Demuxer& to, std::size_t limit = everything,
                    bool resend = true) {
    if (resend)
      from.resend();
    auto& source = from.out()->buffer();
    auto& target = to.in()->buffer();
    std::span const stretch = source.filled()[0];
    std::size_t const count = std::min({limit, stretch.size(), target.room()});
    target.append({stretch.data(), count});
    source.consume(count);
    to.dispatch();
  }

  void down(std::size_t limit = everything) const { carry(*sharer, *mounter, limit); }
  void up(std::size_t limit = everything) const { carry(*mounter, *sharer, limit); }

  /// Carries on until neither end has anything to say.
  void settle() const {
    for (int turn = 0; !sharer->drained() || !mounter->drained(); ++turn) {
      ASSERT_EQ(sharer->error() + mounter->error(), "");
      ASSERT_LT(turn, 10000) << "the two ends never fall silent";
      down();
      up();
    }
    EXPECT_EQ(sharer->state(), Demuxer::State::inStep);
    EXPECT_EQ(mounter->state(), Demuxer::State::inStep);
  }

  Zet::Ptr<Demuxer> sharer;
  Zet::Ptr<Demuxer> mounter;
};

inline auto const deferrals =
    testing::Values(Zet::NboAttrLog::Deferral::onDemand, Zet::NboAttrLog::Deferral::standing);

inline std::string nameOfDeferral(testing::TestParamInfo<Zet::NboAttrLog::Deferral> const& info) {
  return info.param == Zet::NboAttrLog::Deferral::onDemand ? "onDemand" : "standing";
}

/// Runs a function on every change of an entity.
class OnChange : public Zet::PtrInterface::NotifieeConst {
public:
  OnChange(Zet::Ptr<Zet::Entity> const& entity, std::function<void()> handler)
      : handler_(std::move(handler)) {
    notifierIs(entity);
    isRegisteredNotifieeIs(true);
  }

  void handleNotification(Zet::AttributeId, void const*) override { handler_(); }

private:
  std::function<void()> handler_;
};

} // namespace Testing
