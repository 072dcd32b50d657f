/*
 * Talks to desktop services over sd-bus, opening a session-bus connection for each call and
 * closing it before returning; only the screensaver inhibitor keeps its connection while it
 * inhibits. The file chooser is asynchronous: askChooser subscribes to the Response signal on the
 * request path built from the bus's unique name and a fresh token, calls OpenFile, then pumps the
 * connection until onResponse fills an Answer or the deadline passes. openURI is a single blocking
 * call. Every bus step runs only while r is non-negative, so the first failure skips the rest and
 * is logged once.
 */
#include "platform/services/DesktopPortal.h"

#include <fcntl.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>

#include "platform/foundation/NSLog.h"

namespace {

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";

// The service's own message when a method call failed, else the text of the negative errno code r.
std::string errorText(const sd_bus_error& error, int r) {
  return error.message ? error.message : std::strerror(-r);
}

// The session bus, or null (logged) when there is none.
sd_bus* openSessionBus(const char* purpose) {
  sd_bus* bus = nullptr;
  if (sd_bus_open_user(&bus) < 0) {
    NSLog("No session bus: %@ is not available", std::string(purpose));
    return nullptr;
  }
  return bus;
}

// Appends one {sv} dictionary entry holding a string variant and returns the first failing step's
// code.
int appendVariantString(sd_bus_message* m, const char* key, const char* value) {
  int r = sd_bus_message_open_container(m, 'e', "sv");
  if (r >= 0) r = sd_bus_message_append(m, "s", key);
  if (r >= 0) r = sd_bus_message_append(m, "v", "s", value);
  if (r >= 0) r = sd_bus_message_close_container(m);
  return r;
}

int appendVariantBool(sd_bus_message* m, const char* key, bool value) {
  int r = sd_bus_message_open_container(m, 'e', "sv");
  if (r >= 0) r = sd_bus_message_append(m, "s", key);
  if (r >= 0) r = sd_bus_message_append(m, "v", "b", int(value));
  if (r >= 0) r = sd_bus_message_close_container(m);
  return r;
}

// Nests entry, variant, array, then for each filter a struct of label and (kind, pattern) array;
// the closes after each filter and after the loop must mirror the opens exactly, or the message's
// signature is broken.
int appendFilters(sd_bus_message* m, const std::vector<DesktopPortal::FileFilter>& filters) {
  int r = sd_bus_message_open_container(m, 'e', "sv");
  if (r >= 0) r = sd_bus_message_append(m, "s", "filters");
  if (r >= 0) r = sd_bus_message_open_container(m, 'v', "a(sa(us))");
  if (r >= 0) r = sd_bus_message_open_container(m, 'a', "(sa(us))");
  for (const auto& filter : filters) {
    if (r >= 0) r = sd_bus_message_open_container(m, 'r', "sa(us)");
    if (r >= 0) r = sd_bus_message_append(m, "s", filter.name.c_str());
    if (r >= 0) r = sd_bus_message_open_container(m, 'a', "(us)");
    for (const auto& mime : filter.mimeTypes)
      if (r >= 0) r = sd_bus_message_append(m, "(us)", uint32_t(1), mime.c_str());  // 1: a MIME type
    if (r >= 0) r = sd_bus_message_close_container(m);
    if (r >= 0) r = sd_bus_message_close_container(m);
  }
  if (r >= 0) r = sd_bus_message_close_container(m);
  if (r >= 0) r = sd_bus_message_close_container(m);
  if (r >= 0) r = sd_bus_message_close_container(m);
  return r;
}

// response starts at 2, so a signal whose code cannot be read falls into askChooser's "ended
// without an answer" branch.
struct Answer {
  bool received = false;
  uint32_t response = 2;
  std::vector<std::string> uris;
};

// Marks the answer received before parsing, so the wait loop ends even on a malformed signal. Only
// "uris" is read from the results and every other value is skipped. The strings from
// sd_bus_message_read_strv belong to the caller, hence the copy and the frees.
int onResponse(sd_bus_message* m, void* data, sd_bus_error*) {
  auto* answer = static_cast<Answer*>(data);
  answer->received = true;
  int r = sd_bus_message_read(m, "u", &answer->response);
  if (r < 0) return 0;
  if (sd_bus_message_enter_container(m, 'a', "{sv}") < 0) return 0;
  while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
    const char* key = nullptr;
    if (sd_bus_message_read(m, "s", &key) < 0) break;
    if (key && std::strcmp(key, "uris") == 0 && sd_bus_message_enter_container(m, 'v', "as") >= 0) {
      char** uris = nullptr;
      if (sd_bus_message_read_strv(m, &uris) >= 0 && uris) {
        for (char** u = uris; *u; ++u) {
          answer->uris.emplace_back(*u);
          free(*u);
        }
        free(uris);
      }
      sd_bus_message_exit_container(m);
    } else {
      sd_bus_message_skip(m, "v");
    }
    sd_bus_message_exit_container(m);
  }
  return 0;
}

// The unique name ":1.42" with token "t" gives ".../request/1_42/t". The result is empty when
// there is no unique name, which askChooser turns into -EINVAL.
std::string requestPath(sd_bus* bus, const std::string& token) {
  const char* unique = nullptr;
  if (sd_bus_get_unique_name(bus, &unique) < 0 || !unique) return {};
  std::string sender = unique[0] == ':' ? unique + 1 : unique;
  for (char& c : sender)
    if (c == '.') c = '_';
  return std::string(kPortalPath) + "/request/" + sender + "/" + token;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

namespace DesktopPortal {

std::optional<std::string> pathFromFileURI(const std::string& uri) {
  const std::string scheme = "file://";
  if (uri.compare(0, scheme.size(), scheme) != 0) return std::nullopt;
  std::string rest = uri.substr(scheme.size());
  if (!rest.empty() && rest[0] != '/') {  // "file://host/path": only the local host
    const size_t slash = rest.find('/');
    if (slash == std::string::npos || rest.substr(0, slash) != "localhost") return std::nullopt;
    rest = rest.substr(slash);
  }
  std::string path;
  for (size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] == '%' && i + 2 < rest.size() && hexValue(rest[i + 1]) >= 0 && hexValue(rest[i + 2]) >= 0) {
      const char c = char(hexValue(rest[i + 1]) * 16 + hexValue(rest[i + 2]));
      if (c == '\0') return std::nullopt;
      path += c;
      i += 2;
    } else {
      path += rest[i];
    }
  }
  if (path.empty()) return std::nullopt;
  return path;
}

namespace {

// Gives nullopt for no bus, a failed step, a timeout or a response code other than 0 and 1. A
// cancel gives an empty list. A success gives only the URIs that decode to local paths.
std::optional<std::vector<std::string>> askChooser(const std::string& title, const std::vector<FileFilter>& filters,
                                                   bool multiple, bool directory, int timeoutSeconds) {
  sd_bus* bus = openSessionBus("the desktop's file chooser");
  if (!bus) return std::nullopt;
  static std::atomic<unsigned> serial{0};
  // The token names the request object, so it must differ per call: the process id plus a counter
  // that the atomic keeps distinct across threads.
  const std::string token = "murmelio" + std::to_string(getpid()) + "_" + std::to_string(++serial);
  Answer answer;
  sd_bus_slot* match = nullptr;
  sd_bus_message* call = nullptr;
  sd_bus_message* reply = nullptr;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  std::string path = requestPath(bus, token);
  // The match is in place before the call, so an answer that comes at once is not missed.
  int r = path.empty() ? -EINVAL
                       : sd_bus_match_signal(bus, &match, nullptr, path.c_str(), "org.freedesktop.portal.Request",
                                             "Response", onResponse, &answer);
  if (r >= 0)
    r = sd_bus_message_new_method_call(bus, &call, kPortal, kPortalPath, "org.freedesktop.portal.FileChooser", "OpenFile");
  if (r >= 0) r = sd_bus_message_append(call, "ss", "", title.c_str());
  if (r >= 0) r = sd_bus_message_open_container(call, 'a', "{sv}");
  if (r >= 0) r = appendVariantString(call, "handle_token", token.c_str());
  if (r >= 0) r = appendVariantBool(call, "multiple", multiple);
  if (r >= 0 && directory) r = appendVariantBool(call, "directory", true);
  if (r >= 0 && !filters.empty()) r = appendFilters(call, filters);
  if (r >= 0) r = sd_bus_message_close_container(call);
  // Only the method call is bounded here, to 5 s in microseconds; the user's choice arrives later
  // as the signal and is bounded by timeoutSeconds.
  if (r >= 0) r = sd_bus_call(bus, call, 5'000'000, &error, &reply);
  const char* handle = nullptr;
  if (r >= 0) r = sd_bus_message_read(reply, "o", &handle);
  if (r >= 0 && handle && path != handle) {  // an older portal names its own request object
    // The first match is dropped so that only the returned handle is watched; if the new match
    // fails, r stays negative and the wait is skipped.
    sd_bus_slot_unref(match);
    match = nullptr;
    r = sd_bus_match_signal(bus, &match, nullptr, handle, "org.freedesktop.portal.Request", "Response", onResponse,
                            &answer);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  // sd_bus_process returns a positive count while it has work, so messages are drained before
  // waiting. sd_bus_wait blocks at most 200 ms, so the deadline is checked at least that often.
  while (r >= 0 && !answer.received && std::chrono::steady_clock::now() < deadline) {
    r = sd_bus_process(bus, nullptr);
    if (r == 0) r = sd_bus_wait(bus, 200'000);
  }
  std::optional<std::vector<std::string>> result;
  if (r < 0) {
    NSLog("The desktop's file chooser did not answer: %@", errorText(error, r));
  } else if (!answer.received) {
    NSLog("The desktop's file chooser did not answer in time");
  } else if (answer.response == 0) {
    result.emplace();
    for (const auto& uri : answer.uris)
      if (auto local = pathFromFileURI(uri)) result->push_back(*local);
  } else if (answer.response == 1) {
    result.emplace();  // cancelled by the user
  } else {
    NSLog("The desktop's file chooser ended without an answer");
  }
  sd_bus_error_free(&error);
  sd_bus_message_unref(reply);
  sd_bus_message_unref(call);
  sd_bus_slot_unref(match);
  sd_bus_flush_close_unref(bus);
  return result;
}

}  // namespace

std::optional<std::vector<std::string>> openFile(const std::string& title, const std::vector<FileFilter>& filters,
                                                 bool multiple, int timeoutSeconds) {
  return askChooser(title, filters, multiple, false, timeoutSeconds);
}

std::optional<std::vector<std::string>> chooseFolder(const std::string& title, int timeoutSeconds) {
  return askChooser(title, {}, false, true, timeoutSeconds);
}

// A leading '/' marks a local path. Anything else is tried as a file URI and, if that fails, is
// sent to OpenURI unchanged. A local file goes to the portal as a read-only descriptor ('h'),
// which is closed here after the call. True only means the portal accepted the call.
bool openURI(const std::string& uriOrPath, bool ask) {
  sd_bus* bus = openSessionBus("the desktop's opener");
  if (!bus) return false;
  std::optional<std::string> local = uriOrPath.empty() || uriOrPath[0] != '/' ? pathFromFileURI(uriOrPath)
                                                                              : std::optional<std::string>(uriOrPath);
  int fd = -1;
  sd_bus_message* call = nullptr;
  sd_bus_message* reply = nullptr;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  int r = 0;
  if (local) {
    fd = open(local->c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) r = -errno;
  }
  if (r >= 0)
    r = sd_bus_message_new_method_call(bus, &call, kPortal, kPortalPath, "org.freedesktop.portal.OpenURI",
                                       local ? "OpenFile" : "OpenURI");
  if (r >= 0) r = local ? sd_bus_message_append(call, "sh", "", fd) : sd_bus_message_append(call, "ss", "", uriOrPath.c_str());
  if (r >= 0) r = sd_bus_message_open_container(call, 'a', "{sv}");
  if (r >= 0) r = appendVariantBool(call, "ask", ask);
  if (r >= 0) r = sd_bus_message_close_container(call);
  if (r >= 0) r = sd_bus_call(bus, call, 5'000'000, &error, &reply);
  if (r < 0) NSLog("The desktop's opener did not answer: %@", errorText(error, r));
  if (fd >= 0) close(fd);
  sd_bus_error_free(&error);
  sd_bus_message_unref(reply);
  sd_bus_message_unref(call);
  sd_bus_flush_close_unref(bus);
  return r >= 0;
}

}  // namespace DesktopPortal

// Keeps the connection only when a cookie came back. On any failure the connection is closed at
// once and bus_ becomes null, which the destructor checks.
ScreenSaverInhibitor::ScreenSaverInhibitor(const std::string& reason) {
  bus_ = openSessionBus("the screensaver's inhibit switch");
  if (!bus_) return;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  int r = sd_bus_call_method(bus_, "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                             "org.freedesktop.ScreenSaver", "Inhibit", &error, &reply, "ss", "Murmelio", reason.c_str());
  uint32_t cookie = 0;
  if (r >= 0) r = sd_bus_message_read(reply, "u", &cookie);
  if (r >= 0)
    cookie_ = cookie;
  else
    NSLog("The screensaver is not inhibited: %@", errorText(error, r));
  sd_bus_error_free(&error);
  sd_bus_message_unref(reply);
  if (!cookie_) bus_ = sd_bus_flush_close_unref(bus_);
}

// Lifts the inhibition by its cookie over the same connection that made it. A failed UnInhibit is
// only logged.
ScreenSaverInhibitor::~ScreenSaverInhibitor() {
  if (!bus_) return;
  if (cookie_) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    int r = sd_bus_call_method(bus_, "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                               "org.freedesktop.ScreenSaver", "UnInhibit", &error, nullptr, "u", *cookie_);
    if (r < 0) NSLog("The screensaver's inhibition was not lifted: %@", errorText(error, r));
    sd_bus_error_free(&error);
  }
  sd_bus_flush_close_unref(bus_);
}
