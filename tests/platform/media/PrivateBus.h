#pragma once
// A private D-Bus for tests: a dbus-daemon of the test's own in a temporary folder, and an sd-bus
// client that reads the MPRIS properties, calls player methods and records signals.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/StringFormat.h"
#include "platform/media/MprisPublisher.h"
#include "tests/support/BusService.h"
#include "tests/support/TestSupport.h"

extern char** environ;

namespace testbus {

inline constexpr const char* kPath = "/org/mpris/MediaPlayer2";
inline constexpr const char* kRoot = "org.mpris.MediaPlayer2";
inline constexpr const char* kPlayer = "org.mpris.MediaPlayer2.Player";

inline std::string findDbusDaemon() {
  const char* path = getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = dirs.substr(start, end - start) + "/dbus-daemon";
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return {};
}

// A dbus-daemon of the test's own, listening in a temporary folder; ended on destruction.
class PrivateBus {
 public:
  ~PrivateBus() { kill(); }

  // False with the reason when the daemon did not come up.
  bool start(const std::string& program, std::string* why) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return fail(why, "pipe");
    const std::string listen = "--address=unix:path=" + (dir_ / "bus").string();
    std::vector<std::string> args = {program, "--session", "--nofork", "--nopidfile", listen, "--print-address"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    // The daemon complains about resource limits it may not raise; its errors show in the test anyway.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    int r = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (r != 0) {
      close(out[0]);
      pid_ = -1;
      return fail(why, "spawn: " + std::string(strerror(r)));
    }
    // The address is printed once the daemon listens.
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      pollfd p{out[0], POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char buffer[256];
      ssize_t n = read(out[0], buffer, sizeof buffer);
      if (n <= 0) break;
      line.append(buffer, size_t(n));
    }
    close(out[0]);
    if (line.find('\n') == std::string::npos) return fail(why, "the daemon printed no address");
    address_ = line.substr(0, line.find('\n'));
    return true;
  }

  void kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

  const std::string& address() const { return address_; }

 private:
  static bool fail(std::string* why, const std::string& reason) {
    *why = reason;
    return false;
  }
  testsupport::TempDir dir_;
  pid_t pid_ = -1;
  std::string address_;
};

// A private bus that is the process's session bus while it lives: DBUS_SESSION_BUS_ADDRESS names
// it once started, and has its earlier value (or none) back on destruction.
class SessionBus {
 public:
  SessionBus() : daemon_(findDbusDaemon()) {}
  SessionBus(const SessionBus&) = delete;
  SessionBus& operator=(const SessionBus&) = delete;
  ~SessionBus() {
    if (!started_) return;
    if (saved_)
      setenv("DBUS_SESSION_BUS_ADDRESS", saved_->c_str(), 1);
    else
      unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }

  bool daemonFound() const { return !daemon_.empty(); }
  // False, with the reason in error(), when the daemon did not come up.
  bool start() {
    if (!bus_.start(daemon_, &error_)) return false;
    if (const char* old = getenv("DBUS_SESSION_BUS_ADDRESS")) saved_ = old;
    setenv("DBUS_SESSION_BUS_ADDRESS", bus_.address().c_str(), 1);
    started_ = true;
    return true;
  }
  const std::string& address() const { return bus_.address(); }
  const std::string& error() const { return error_; }

 private:
  std::string daemon_;
  std::string error_;
  PrivateBus bus_;
  std::optional<std::string> saved_;
  bool started_ = false;
};

// An sd-bus client on the private bus, driven by the test thread.
class BusClient {
 public:
  ~BusClient() {
    for (auto* slot : slots_) sd_bus_slot_unref(slot);
    sd_bus_flush_close_unref(bus_);
  }

  bool connect(const std::string& address) { return (bus_ = testsupport::connectToBus(address)) != nullptr; }

  bool nameHasOwner(const std::string& name) {
    sd_bus_message* reply = nullptr;
    int owned = 0;
    int r = sd_bus_call_method(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                               "NameHasOwner", nullptr, &reply, "s", name.c_str());
    if (r >= 0) r = sd_bus_message_read_basic(reply, 'b', &owned);
    sd_bus_message_unref(reply);
    EXPECT_GE(r, 0) << strerror(-r);
    return owned;
  }

  // A property's value as text (see describe()); "error: ..." when it cannot be read.
  std::string get(const char* interface, const char* property, const char* name = MprisPublisher::kBusName) {
    sd_bus_message* reply = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    int r = sd_bus_call_method(bus_, name, kPath, "org.freedesktop.DBus.Properties", "Get", &error, &reply, "ss",
                               interface, property);
    std::string value = r < 0 ? "error: " + std::string(error.message ? error.message : strerror(-r)) : describe(reply);
    sd_bus_error_free(&error);
    sd_bus_message_unref(reply);
    return value;
  }

  // Calls a player method; the publisher has answered when this returns.
  void call(const char* member, const char* types = "", int64_t a = 0, const char* track = nullptr) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    int r;
    if (!std::strcmp(types, "x"))
      r = sd_bus_call_method(bus_, MprisPublisher::kBusName, kPath, kPlayer, member, &error, nullptr, "x", a);
    else if (!std::strcmp(types, "ox"))
      r = sd_bus_call_method(bus_, MprisPublisher::kBusName, kPath, kPlayer, member, &error, nullptr, "ox", track, a);
    else
      r = sd_bus_call_method(bus_, MprisPublisher::kBusName, kPath, kPlayer, member, &error, nullptr, "");
    EXPECT_GE(r, 0) << member << ": " << (error.message ? error.message : strerror(-r));
    sd_bus_error_free(&error);
  }

  // Records every signal of the player object: "Seeked x" or "PropertiesChanged <changed dict>".
  void watchSignals() {
    sd_bus_slot* slot = nullptr;
    int r = sd_bus_match_signal(bus_, &slot, nullptr, kPath, nullptr, nullptr, &BusClient::onSignal, this);
    ASSERT_GE(r, 0) << strerror(-r);
    slots_.push_back(slot);
  }
  const std::vector<std::string>& signals() const { return signals_; }

  // Processes incoming messages until `done` holds; false after `seconds` of real time.
  bool pumpUntil(const std::function<bool()>& done, double seconds = 10) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
      while (sd_bus_process(bus_, nullptr) > 0) {
      }
      if (done()) return true;
      if (std::chrono::steady_clock::now() >= deadline) return false;
      sd_bus_wait(bus_, 50000);
    }
  }

 private:
  // Reads one complete value at the message's read position as text: strings and object paths as
  // they are, numbers in decimal, bools as true/false, arrays as [a,b], dictionaries as {k=v,...}.
  static std::string readValue(sd_bus_message* m) {
    char type;
    const char* contents;
    if (sd_bus_message_peek_type(m, &type, &contents) <= 0) return "?";
    switch (type) {
      case 's':
      case 'o': {
        const char* s;
        sd_bus_message_read_basic(m, type, &s);
        return s;
      }
      case 'b': {
        int b;
        sd_bus_message_read_basic(m, 'b', &b);
        return b ? "true" : "false";
      }
      case 'x': {
        int64_t x;
        sd_bus_message_read_basic(m, 'x', &x);
        return std::to_string(x);
      }
      case 'd': {
        double d;
        sd_bus_message_read_basic(m, 'd', &d);
        return describeArgument(d);
      }
      case 'v': {
        sd_bus_message_enter_container(m, 'v', contents);
        std::string inner = readValue(m);
        sd_bus_message_exit_container(m);
        return inner;
      }
      case 'a': {
        const bool dict = contents[0] == '{';
        std::string out = dict ? "{" : "[";
        sd_bus_message_enter_container(m, 'a', contents);
        bool first = true;
        while (sd_bus_message_at_end(m, false) == 0) {
          if (!first) out += ",";
          first = false;
          if (dict) {
            sd_bus_message_enter_container(m, 'e', std::string(contents + 1, strlen(contents) - 2).c_str());
            out += readValue(m) + "=";
            out += readValue(m);
            sd_bus_message_exit_container(m);
          } else {
            out += readValue(m);
          }
        }
        sd_bus_message_exit_container(m);
        return out + (dict ? "}" : "]");
      }
      default:
        sd_bus_message_skip(m, nullptr);
        return "?";
    }
  }
  static std::string describe(sd_bus_message* m) { return readValue(m); }

  static int onSignal(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* self = static_cast<BusClient*>(userdata);
    std::string member = sd_bus_message_get_member(m);
    if (member == "PropertiesChanged") {
      const char* interface;
      sd_bus_message_read_basic(m, 's', &interface);
      member += std::string(" ") + interface + " " + readValue(m);
    } else {
      member += " " + readValue(m);
    }
    self->signals_.push_back(member);
    return 0;
  }

  sd_bus* bus_ = nullptr;
  std::vector<sd_bus_slot*> slots_;
  std::vector<std::string> signals_;
};

}  // namespace testbus
