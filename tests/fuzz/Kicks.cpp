// SPDX-License-Identifier: Apache-2.0
// A stranger on the kick socket, at either end. It can cost a real writer and its real shadow time,
// but neither an exception nor a record.

#include "Target.h"
#include <Mem/KickSocket.h>
#include <Orvo/EventLoopTesting.h>
#include <support/TableDir.h>
#include <support/TestMap.h>

#include <optional>

#include <sys/socket.h>

namespace Fuzzing {
namespace {

using Glarn::GlarnType;
using Mem::KickMessage;
using Mem::KickSocket;
using Testing::TestMap;
using Testing::TestRecord;

enum class Step { send, change, turnLoop, connect, hangUp, listen, pause, restart, wait, count };

/// A table with its writer and one shadow, and the stranger's connections.
class Scene {
public:
  explicit Scene(Input& input) : input_(input) {
    maybeTraceAll(input);
    restartWriter();
  }
  virtual ~Scene() = default;

  void run() {
    mount(shadow_, input_.flag() ? GlarnType::keyshadow : GlarnType::shadow);
    connect(strangers_[0]);
    turnLoop();
    input_.repeat(48, [&] { step(); });
    turnLoop();
    require(writer_->validate(), "the table stays valid");
    finish();
    shadow_->notifying(true);
    requireSoon([&] { return shadow_->quiesced() && contents(*shadow_) == expected_; },
                "the shadow catches up");
  }

protected:
  virtual void connect(KickSocket& stranger) = 0;
  virtual void restart() { restartWriter(); }
  virtual void finish() {}

  void restartWriter() { mount(writer_, GlarnType::writer); }

  Testing::TableDir dir_;
  Glarn::RootPath const root_{Orvo::defaultDebugHandler(), "table", false};
  std::string const socketName_ = KickSocket::fileName(root_);
  std::array<KickSocket, 3> strangers_;

private:
  void mount(std::optional<TestMap>& map, GlarnType mode) const {
    map.emplace(root_.name());
    map->init(mode, false, 1000);
  }

  static Testing::Generations contents(TestMap const& map) {
    Testing::Generations found;
    for (TestRecord const& record : map)
      found[record.key().id] = record.generation;
    return found;
  }

  void step() {
    switch (input_.pick<Step>()) {
    case Step::send:
      return send(anyStranger());
    case Step::change:
      return change();
    case Step::turnLoop:
      return turnLoop();
    case Step::connect:
      return connect(anyStranger());
    case Step::hangUp:
      return void(anyStranger() = {});
    case Step::listen:
      return listen(anyStranger());
    case Step::pause:
      return shadow_->notifying(input_.flag());
    case Step::restart:
      return restart();
    default:
      return Orvo::Platform::EventLoop::advanceTimers(60);
    }
  }

  KickSocket& anyStranger() { return strangers_[input_.below(strangers_.size())]; }

  /// Enough at a time for the table to grow and shrink, and for its queue to change files.
  void change() {
    bool const removing = input_.flag();
    unsigned const first = input_.next();
    ++generation_;
    for (unsigned id = first, end = first + input_.next(); id < end; ++id) {
      if (removing) {
        writer_->safeRemove(id);
        expected_.erase(id);
      } else {
        writer_->safeWrite(TestRecord(id, generation_));
        expected_[id] = generation_;
      }
    }
  }

  /// A message with a sequence around the writer's, or any bytes; once, or enough to fill a socket.
  void send(KickSocket const& stranger) {
    std::string packet;
    if (unsigned const kind = input_.below(8); kind == 0) {
      packet = input_.take(input_.below(32));
      packet.resize(input_.flag() ? input_.next() : sizeof(KickMessage));
    } else {
      KickMessage message{.kind = KickMessage::Kind{kind}};
      message.sequence = input_.flag() ? input_.next<std::uint16_t>()
                                       : writer_->sequence() - input_.next<std::int8_t>();
      message.nameLength = input_.below(sizeof message);
      packet.assign(reinterpret_cast<char const*>(&message), sizeof message);
    }
    for (int times = input_.below(16) == 1 ? 300 : 1; times > 0; --times)
      ::send(stranger.fd(), packet.data(), packet.size(), MSG_NOSIGNAL);
  }

  static void listen(KickSocket const& stranger) {
    for (KickMessage message; stranger.receive(message) == KickSocket::Received::message;) {
    }
  }

  Input& input_;
  std::optional<TestMap> writer_;
  std::optional<TestMap> shadow_;
  Testing::Generations expected_;
  std::uint32_t generation_ = 0;
};

/// The stranger poses as readers, and stays to the end.
class FalseReaders final : public Scene {
public:
  using Scene::Scene;

private:
  void connect(KickSocket& stranger) override {
    stranger = KickSocket::connect(root_.openDirectory().get(), socketName_);
  }
};

/// The stranger has taken the name of the writer's socket. The writer knows of no shadow and keeps
/// nothing for it, so the shadow can be right again only when a writer has the name back.
class FalseWriter final : public Scene {
public:
  explicit FalseWriter(Input& input) : Scene(input) { takeSocket(); }

private:
  void takeSocket() {
    std::filesystem::remove(std::filesystem::path(root_.path()) / socketName_);
    listener_ = KickSocket::bind(root_.openDirectory().get(), socketName_);
    require(listener_.listen(), "the stranger can listen");
  }

  void connect(KickSocket& stranger) override { stranger = listener_.accept(); }

  void restart() override {
    restartWriter();
    takeSocket();
  }

  void finish() override {
    listener_ = {};
    strangers_ = {};
    restartWriter();
  }

  KickSocket listener_;
};

} // namespace

void kickWriter(Input& input) { FalseReaders(input).run(); }
void kickReader(Input& input) { FalseWriter(input).run(); }

} // namespace Fuzzing
