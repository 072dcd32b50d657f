// The desktop's services over a private session bus: a fake portal (file chooser and opener) and a
// fake screensaver record what they are asked and answer as a desktop would.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <mutex>

#include "platform/services/DesktopPortal.h"
#include "tests/platform/media/PrivateBus.h"
#include "tests/support/BusService.h"
#include "tests/support/Skips.h"
#include "tests/support/TestSupport.h"

namespace {

// State the fake desktop shares between its handlers, which run on the bus service's thread, and
// the test thread; every field is read or written only under `mutex`, which is why the tests lock
// it before checking what was asked or changing `response`.
struct Desktop {
  std::mutex mutex;
  // What the fake answers the file chooser: 0 chosen, 1 cancelled, 2 other.
  uint32_t response = 0;
  // Sent back in the Response signal's "uris" entry on every file-chooser call, whatever
  // `response` is.
  std::vector<std::string> uris;
  // What it was asked.
  std::string title;
  // The client's "handle_token" option; requestPathFor builds the request object path from it, so
  // the same path serves as both the reply and the path of the Response signal.
  std::string token;
  bool multiple = false;
  // One (filter name, patterns) pair per filter, in the order sent; each pattern's numeric kind is
  // read but dropped.
  std::vector<std::pair<std::string, std::vector<std::string>>> filters;
  std::vector<std::string> opened;  // "uri:..." or "file:<content>", with ":ask" when asked
  std::vector<std::string> saver;   // "inhibit:<reason>" / "uninhibit:<cookie>"
};

// Reads the trailing a{sv} options dictionary, records "handle_token", "multiple", "ask" and
// "filters", and skips any other key's variant. Because "ask" appends ":ask" to the last entry of
// `opened`, callers must push their entry before calling this. The result is that of entering the
// dictionary, so it is negative when there is none.
int skipOrRead(sd_bus_message* m, Desktop& d) {
  int r = sd_bus_message_enter_container(m, 'a', "{sv}");
  // The loop stops at the end of the array or at an entry that cannot be entered; each entered
  // entry is closed again at the bottom so that the next one can be entered.
  while (r >= 0 && sd_bus_message_enter_container(m, 'e', "sv") > 0) {
    const char* key = nullptr;
    sd_bus_message_read(m, "s", &key);
    std::string k = key ? key : "";
    if (k == "handle_token") {
      const char* token = nullptr;
      sd_bus_message_read(m, "v", "s", &token);
      d.token = token ? token : "";
    } else if (k == "multiple" || k == "ask") {
      int b = 0;
      sd_bus_message_read(m, "v", "b", &b);
      if (k == "multiple") d.multiple = b;
      else if (b && !d.opened.empty()) d.opened.back() += ":ask";
    } else if (k == "filters") {
      // The "filters" value is a variant holding a(sa(us)). The two exits inside the loop close
      // the pattern array and then the struct; the two after it close the outer array and the
      // variant.
      sd_bus_message_enter_container(m, 'v', "a(sa(us))");
      sd_bus_message_enter_container(m, 'a', "(sa(us))");
      while (sd_bus_message_enter_container(m, 'r', "sa(us)") > 0) {
        const char* name = nullptr;
        sd_bus_message_read(m, "s", &name);
        std::vector<std::string> patterns;
        sd_bus_message_enter_container(m, 'a', "(us)");
        uint32_t kind = 0;
        const char* pattern = nullptr;
        while (sd_bus_message_read(m, "(us)", &kind, &pattern) > 0) patterns.emplace_back(pattern);
        sd_bus_message_exit_container(m);
        sd_bus_message_exit_container(m);
        d.filters.emplace_back(name, patterns);
      }
      sd_bus_message_exit_container(m);
      sd_bus_message_exit_container(m);
    } else {
      sd_bus_message_skip(m, "v");
    }
    sd_bus_message_exit_container(m);
  }
  return r;
}

// Follows the portal's request-path scheme: a sender ":1.42" with token "t" gives
// "/org/freedesktop/portal/desktop/request/1_42/t".
std::string requestPathFor(sd_bus_message* m, const std::string& token) {
  // The + 1 drops the leading ':' of the unique bus name.
  std::string sender = sd_bus_message_get_sender(m) + 1;  // without ':'
  for (char& c : sender)
    if (c == '.') c = '_';
  return "/org/freedesktop/portal/desktop/request/" + sender + "/" + token;
}

// First replies with the request path, then emits Response on that same path, with `response` as
// the code and `uris` under "uris". The lock stays held the whole time, so a test thread changing
// `response` cannot change it in the middle of an answer.
int onOpenFileChooser(sd_bus_message* m, void* data, sd_bus_error*) {
  auto& d = *static_cast<Desktop*>(data);
  std::lock_guard lock(d.mutex);
  const char *parent = nullptr, *title = nullptr;
  sd_bus_message_read(m, "ss", &parent, &title);
  d.title = title ? title : "";
  skipOrRead(m, d);
  const std::string path = requestPathFor(m, d.token);
  int r = sd_bus_reply_method_return(m, "o", path.c_str());
  if (r < 0) return r;
  sd_bus_message* signal = nullptr;
  sd_bus* bus = sd_bus_message_get_bus(m);
  // Each step runs only while `r` is non-negative, so the first failure skips the rest, and that
  // failure is what the handler returns.
  r = sd_bus_message_new_signal(bus, &signal, path.c_str(), "org.freedesktop.portal.Request", "Response");
  if (r >= 0) r = sd_bus_message_append(signal, "u", d.response);
  if (r >= 0) r = sd_bus_message_open_container(signal, 'a', "{sv}");
  if (r >= 0) r = sd_bus_message_open_container(signal, 'e', "sv");
  if (r >= 0) r = sd_bus_message_append(signal, "s", "uris");
  if (r >= 0) r = sd_bus_message_open_container(signal, 'v', "as");
  if (r >= 0) r = sd_bus_message_open_container(signal, 'a', "s");
  for (const auto& uri : d.uris)
    if (r >= 0) r = sd_bus_message_append(signal, "s", uri.c_str());
  // Four closes, one for each container opened: the "s" array, the variant, the dict entry and the
  // a{sv}.
  for (int i = 0; i < 4 && r >= 0; ++i) r = sd_bus_message_close_container(signal);
  if (r >= 0) r = sd_bus_send(bus, signal, nullptr);
  sd_bus_message_unref(signal);
  // A negative result turns into an error reply to the caller; otherwise the handler reports that
  // it handled the call.
  return r < 0 ? r : 1;
}

// Records "uri:<uri>" before it reads the options, so that an "ask" option can mark that entry.
// The reply is a fixed path, and no Response signal follows.
int onOpenURI(sd_bus_message* m, void* data, sd_bus_error*) {
  auto& d = *static_cast<Desktop*>(data);
  std::lock_guard lock(d.mutex);
  const char *parent = nullptr, *uri = nullptr;
  sd_bus_message_read(m, "ss", &parent, &uri);
  d.opened.push_back(std::string("uri:") + uri);
  skipOrRead(m, d);
  return sd_bus_reply_method_return(m, "o", "/org/freedesktop/portal/desktop/request/x/y");
}

// Reads at most 64 bytes from offset 0 of the descriptor it was passed, so the file's content
// names the file that was sent; for example, a file holding "hello" is recorded as "file:hello".
int onOpenURIFile(sd_bus_message* m, void* data, sd_bus_error*) {
  auto& d = *static_cast<Desktop*>(data);
  std::lock_guard lock(d.mutex);
  const char* parent = nullptr;
  int fd = -1;
  sd_bus_message_read(m, "sh", &parent, &fd);
  std::string content(64, '\0');
  const ssize_t n = pread(fd, content.data(), content.size(), 0);
  // A failed read (n < 0) leaves the content empty, giving "file:".
  content.resize(n > 0 ? size_t(n) : 0);
  d.opened.push_back("file:" + content);
  skipOrRead(m, d);
  return sd_bus_reply_method_return(m, "o", "/org/freedesktop/portal/desktop/request/x/z");
}

// The cookie is 41 plus the number of recorded calls, counted after this call's push, so the first
// Inhibit on a fresh fake returns 42, the cookie the screensaver test expects in the UnInhibit
// that follows.
int onInhibit(sd_bus_message* m, void* data, sd_bus_error*) {
  auto& d = *static_cast<Desktop*>(data);
  std::lock_guard lock(d.mutex);
  const char *app = nullptr, *reason = nullptr;
  sd_bus_message_read(m, "ss", &app, &reason);
  d.saver.push_back(std::string("inhibit:") + reason);
  return sd_bus_reply_method_return(m, "u", uint32_t(41 + d.saver.size()));
}

int onUnInhibit(sd_bus_message* m, void* data, sd_bus_error*) {
  auto& d = *static_cast<Desktop*>(data);
  std::lock_guard lock(d.mutex);
  uint32_t cookie = 0;
  sd_bus_message_read(m, "u", &cookie);
  d.saver.push_back("uninhibit:" + std::to_string(cookie));
  return sd_bus_reply_method_return(m, "");
}

// Served as org.freedesktop.portal.FileChooser at the portal path: OpenFile(parent, title,
// options) returns a request object path.
const sd_bus_vtable kChooser[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("OpenFile", "ssa{sv}", "o", onOpenFileChooser, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};
// OpenURI takes the URI as a string, while OpenFile takes a Unix file descriptor ('h') instead.
const sd_bus_vtable kOpener[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("OpenURI", "ssa{sv}", "o", onOpenURI, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("OpenFile", "sha{sv}", "o", onOpenURIFile, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};
// Served at /org/freedesktop/ScreenSaver under the name org.freedesktop.ScreenSaver.
const sd_bus_vtable kSaver[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Inhibit", "ss", "u", onInhibit, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("UnInhibit", "u", "", onUnInhibit, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

// The fake desktop on its own connection and thread.
class FakeDesktop {
 public:
  // The destructor body runs before any member is destroyed, so the handlers' thread is stopped
  // while `desktop` is still alive.
  ~FakeDesktop() { service_.stop(); }
  // Connects, serves the chosen objects, then owns their names, and only then runs the loop. If
  // any step fails it returns false without running, and a service that is not requested is left
  // unowned, so its calls find nobody.
  bool start(const std::string& address, bool portal, bool saver) {
    const char* portalPath = "/org/freedesktop/portal/desktop";
    if (!service_.connect(address)) return false;
    if (portal && (!service_.serve(portalPath, "org.freedesktop.portal.FileChooser", kChooser, &desktop) ||
                   !service_.serve(portalPath, "org.freedesktop.portal.OpenURI", kOpener, &desktop) ||
                   !service_.own("org.freedesktop.portal.Desktop")))
      return false;
    if (saver && (!service_.serve("/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver", kSaver, &desktop) ||
                  !service_.own("org.freedesktop.ScreenSaver")))
      return false;
    service_.run();
    return true;
  }
  // Public so that tests can read and set it, under its mutex.
  Desktop desktop;

 private:
  testsupport::BusService service_;
};

class DesktopPortalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!bus.daemonFound()) SKIP_WITHOUT_SERVICE() << "no dbus-daemon";
    ASSERT_TRUE(bus.start()) << bus.error();
  }
  testbus::SessionBus bus;
};

// Covered cases: percent-decoding, including multi-byte UTF-8; an explicit "localhost" host;
// refusal of another host, of an encoded NUL, of other schemes and of an empty path. A lone
// trailing '%' is kept as it stands.
TEST(DesktopPortalURI, FileURIsBecomeLocalPathsAndOthersNone) {
  struct Case {
    const char* uri;
    std::optional<std::string> path;
  };
  for (const Case& c : std::vector<Case>{{"file:///home/a/Take%201.m4a", "/home/a/Take 1.m4a"},
                                         {"file://localhost/tmp/x.wav", "/tmp/x.wav"},
                                         {"file:///t/%C3%A4.mp3", "/t/\xC3\xA4.mp3"},
                                         {"file:///t/a%00b", std::nullopt},
                                         {"file://otherhost/tmp/x.wav", std::nullopt},
                                         {"https://example.org/x.wav", std::nullopt},
                                         {"file://", std::nullopt},
                                         {"file:///t/100%", "/t/100%"}}) {
    EXPECT_EQ(DesktopPortal::pathFromFileURI(c.uri), c.path) << c.uri;
  }
}

TEST_F(DesktopPortalTest, TheFileChooserAnswersChosenFilesCancelOrNothing) {
  // Asked before the fake is started, so no portal owns the name.
  EXPECT_EQ(DesktopPortal::openFile("Import", {}, false, 5), std::nullopt) << "no portal on the bus";
  FakeDesktop fake;
  ASSERT_TRUE(fake.start(bus.address(), true, false));
  // The https URI is not a local file, so only the decoded path of the first URI comes back.
  fake.desktop.uris = {"file:///home/u/Music/Take%201.m4a", "https://example.org/not-local"};
  auto chosen = DesktopPortal::openFile("Import", {{"Recordings", {"audio/*", "video/*"}}}, true, 5);
  ASSERT_TRUE(chosen.has_value());
  EXPECT_EQ(*chosen, std::vector<std::string>{"/home/u/Music/Take 1.m4a"});
  {
    std::lock_guard lock(fake.desktop.mutex);
    EXPECT_EQ(fake.desktop.title, "Import");
    EXPECT_TRUE(fake.desktop.multiple);
    EXPECT_FALSE(fake.desktop.token.empty());
    ASSERT_EQ(fake.desktop.filters.size(), 1u);
    EXPECT_EQ(fake.desktop.filters[0].first, "Recordings");
    EXPECT_EQ(fake.desktop.filters[0].second, (std::vector<std::string>{"audio/*", "video/*"}));
    // Code 1 (cancelled) gives an empty list, and code 2 gives no value. It is set under the lock
    // because the handler reads it on the bus thread.
    fake.desktop.response = 1;
  }
  EXPECT_EQ(DesktopPortal::openFile("Import", {}, false, 5), std::vector<std::string>{}) << "cancelled";
  {
    std::lock_guard lock(fake.desktop.mutex);
    fake.desktop.response = 2;
  }
  EXPECT_EQ(DesktopPortal::openFile("Import", {}, false, 5), std::nullopt) << "ended otherwise";
}

TEST_F(DesktopPortalTest, TheOpenerGetsWebAddressesAndLocalFilesByDescriptor) {
  // Fails while no portal is on the bus.
  EXPECT_FALSE(DesktopPortal::openURI("https://example.org/", false));
  FakeDesktop fake;
  ASSERT_TRUE(fake.start(bus.address(), true, false));
  testsupport::TempDir dir;
  const std::string file = (dir / "memo.txt").string();
  // The content "hello" is what lets the fake's "file:hello" entries identify this file.
  std::ofstream(file) << "hello";
  EXPECT_TRUE(DesktopPortal::openURI("https://example.org/", false));
  EXPECT_TRUE(DesktopPortal::openURI(file, true));
  EXPECT_TRUE(DesktopPortal::openURI("file://" + file, false));
  EXPECT_FALSE(DesktopPortal::openURI((dir / "missing.txt").string(), false));
  std::lock_guard lock(fake.desktop.mutex);
  EXPECT_EQ(fake.desktop.opened,
            (std::vector<std::string>{"uri:https://example.org/", "file:hello:ask", "file:hello"}));
}

TEST_F(DesktopPortalTest, TheScreensaverIsInhibitedWhileTheInhibitorLives) {
  {
    // Before the fake starts, nothing owns org.freedesktop.ScreenSaver.
    ScreenSaverInhibitor none("transfer");
    EXPECT_FALSE(none.isInhibiting()) << "no screensaver on the bus";
  }
  FakeDesktop fake;
  ASSERT_TRUE(fake.start(bus.address(), false, true));
  {
    ScreenSaverInhibitor inhibitor("Wi-Fi transfer is running");
    EXPECT_TRUE(inhibitor.isInhibiting());
    std::lock_guard lock(fake.desktop.mutex);
    EXPECT_EQ(fake.desktop.saver, std::vector<std::string>{"inhibit:Wi-Fi transfer is running"});
  }
  // Leaving the inner scope produced the UnInhibit call, with the cookie 42 that Inhibit returned.
  std::lock_guard lock(fake.desktop.mutex);
  EXPECT_EQ(fake.desktop.saver,
            (std::vector<std::string>{"inhibit:Wi-Fi transfer is running", "uninhibit:42"}));
}

}  // namespace
