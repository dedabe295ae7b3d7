// SPDX-License-Identifier: Apache-2.0
// Keeps a copy of the configuration in a second process.

#include "Program.h"
#include <Mld/MldConfig.h>
#include <Zet/GenericValue.h>
#include <Zet/NboAttrLog/Connection.h>

#include <map>

#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace Routing::Mld;
using Bexa::IntfId;
using Bexa::Ip6Addr;
using Zet::NboAttrLog::Connection;
namespace EventLoop = Orvo::Platform::EventLoop;

// Forks into an owner and a copy joined by a socket pair. The parent builds a configuration,
// shares it over its end and then edits it, while the child mounts an object of its own on the
// other end and prints what changes. The child runs its event loop until the link is lost, so the
// owner's return, which destroys its link, is what lets the child finish.
constexpr char const* help = R"(Usage: mld-replicate
Shares a configuration with a second process, changes it, and lets that process print what arrives.
)";

/// Prints every change in a tree. It works through reflection, so it need not know the types.
class ChangePrinter final : public Zet::GenericReactor {
public:
  ChangePrinter(Zet::Generic const& object, std::string path)
      : object_(object), path_(std::move(path)) {
    notifierIs(object);
  }

private:
  void onAttribute(Zet::Attribute const& attribute, Zet::Generic const& key) override {
    std::string path = path_ + "." + attribute.name;
    if (key)
      path += "[" + key->strRep().str() + "]";

    // The handler is told which attribute changed but not its new value, so it reads that from the
    // object; a null result means the entry is gone.
    Zet::Generic const value = object_->get(attribute.id, key);
    if (!value) {
      fmt::print("{} deleted\n", path);
      children_.erase(path);
    } else if (value->type().isObject()) {
      fmt::print("{} created\n", path);
      // Made after the line above is printed, so whatever the new printer reports follows its
      // parent's "created". An older printer under the same path is replaced.
      children_[path] = std::make_unique<ChangePrinter>(value, path);
    } else {
      fmt::print("{} = {}\n", path, value->strRep().view());
    }
  }

  Zet::Generic object_;
  std::string path_;
  std::map<std::string, std::unique_ptr<ChangePrinter>> children_;
};

void keepCopy(Orvo::Fd socket) {
  auto const copy = intfConfigFactory("mld");
  // Attached before the link is mounted, so the first contents to arrive are printed as well.
  ChangePrinter const printer(Zet::wrap(copy), "mld");
  auto const link = Connection::mount(std::move(socket), {copy});
  if (!EventLoop::runUntil([&] { return link->lost(); }, 30))
    throw std::runtime_error("the owner of the configuration does not finish");
}

void ownConfiguration(Orvo::Fd socket) {
  auto const config = intfConfigFactory("mld");
  auto const uplink = config->configIntfIs(IntfId("ethernet1"));
  uplink->enabledIs(true);
  config->configIntfIs(IntfId("vlan10"))->enabledIs(true);

  auto const link = Connection::share(std::move(socket), {config});
  auto const deliver = [&] {
    // A lost link or the time limit also ends this wait, hence the second test below.
    EventLoop::runUntil([&] { return link->lost() || (link->inStep() && link->drained()); }, 30);
    if (!link->inStep() || !link->drained())
      throw std::runtime_error("the copy is not in step: " + link->error());
  };
  deliver();

  // From here on the ordinary setters are all it takes.
  uplink->querierConfigIs("querier")->queryIntervalIs(60);
  uplink->staticConfigIs()->staticGroupConfigIs("cli")->sourceByGroupIs(Ip6Addr("ff3e::100"));
  config->configIntfDel(IntfId("vlan10"));
  deliver();
}

void replicate(Arguments& arguments) {
  arguments.end();
  int ends[2];
  Orvo::checked("socketpair", "", [&] { return socketpair(AF_UNIX, SOCK_STREAM, 0, ends); });
  Orvo::Fd ownerEnd(ends[0]), copyEnd(ends[1]);

  if (Orvo::checked("fork", "", fork) == 0) {
    // While the child held this end open, its own socket would never report that the owner had
    // gone.
    ownerEnd.reset();
    keepCopy(std::move(copyEnd));
    return;
  }
  copyEnd.reset();
  ownConfiguration(std::move(ownerEnd));
  // Waits only after the owner's link is gone; waiting earlier would block both processes. A
  // nonzero status covers an error exit and death by a signal.
  if (int status = 0; wait(&status) == -1 || status != 0)
    throw std::runtime_error("the second process failed");
}

} // namespace

int main(int argc, char** argv) { return runProgram(argc, argv, help, replicate); }
