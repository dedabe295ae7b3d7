// SPDX-License-Identifier: Apache-2.0
#include <Orvo/Format.h>
#include <Orvo/System.h>
#include <Orvo/SystemLog.h>

#include <fmt/format.h>

#include <cerrno>
#include <ctime>
#include <mutex>

#include <sys/socket.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

namespace Orvo::Platform {
namespace {

constexpr int priority = LOG_LOCAL5 | LOG_DEBUG;

struct Destination {
  std::mutex mutex;
  std::string path = "/dev/log";
};

// Never destroyed, since a static object may log while the process exits.
Destination& destination() {
  static auto* const instance = new Destination;
  return *instance;
}

std::string address() {
  std::scoped_lock const lock(destination().mutex);
  return destination().path;
}

/// The form that log daemons read: priority, local time, program name and process id. The name is
/// outside text as much as the line: whoever starts the program chooses it.
std::string record(std::string_view line) {
  std::time_t const now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char stamp[32];
  std::size_t const length = std::strftime(stamp, sizeof stamp, "%b %e %T", &local);
  return fmt::format("<{}>{} {}[{}]: {}", priority, std::string_view(stamp, length),
                     escaped(program_invocation_short_name), ::getpid(), escaped(line));
}

} // namespace

void writeSystemLog(std::string_view line) {
  std::string const path = address();
  sockaddr_un socketAddress{};
  socketAddress.sun_family = AF_UNIX;
  if (path.size() >= sizeof socketAddress.sun_path)
    return;
  path.copy(socketAddress.sun_path, path.size());
  Fd const socket(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!socket)
    return;
  std::string const text = record(line);
  // A log daemon that falls behind must not hold up a table's writer.
  uninterrupted([&] {
    return ::sendto(socket.get(), text.data(), text.size(), MSG_DONTWAIT | MSG_NOSIGNAL,
                    reinterpret_cast<sockaddr const*>(&socketAddress), sizeof socketAddress);
  });
}

void systemLogPathIs(std::string path) {
  std::scoped_lock const lock(destination().mutex);
  destination().path = std::move(path);
}

} // namespace Orvo::Platform
