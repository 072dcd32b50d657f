// The passcode through the real window on a private X server, as a user sets it up: set a passcode
// in the settings column, change it, turn it off (confirmed with the lock's prompt), set another,
// then restart: the lock asks for it, a wrong one keeps it shut, the right one opens the library.
// The settings file is looked at after each step: it holds a passcode hash, never the passcode.
// And the lock at start over a stored passcode: minimised and restored around the prompt, it still
// shows one prompt, and the passcode typed there opens the library.
#include <gtest/gtest.h>

#include <algorithm>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/AppWindow.h"
#include "tests/app/Program.h"
#include "tests/app/X11Window.h"
#include "tests/support/BasicCredentials.h"
#include "tests/support/LoopbackHTTP.h"
#include "tests/support/Skips.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

using testsupport::AppWindow;
using testsupport::ViewNode;
using testsupport::ViewTree;

// The text fields shown, in drawing order (an alert's come last: it is drawn above the screens).
std::vector<ViewNode> textFields(const ViewTree& tree) {
  std::vector<ViewNode> fields;
  for (const auto& n : tree.nodes())
    if (n.type == "UITextField") fields.push_back(n);
  return fields;
}

// Settings of an older version that stored the passcode 8642 in clear (the theme prompt already
// answered), in the home folder `home`.
void writeClearPasscode(const fs::path& home) {
  testsupport::writeFile(home / "Library" / "Preferences" / "settings.plist",
                         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                         "<plist version=\"1.0\"><dict><key>SavedPassword</key><string>8642</string>"
                         "<key>ThemeDidPrompt</key><true/></dict></plist>\n");
}

class PasscodeProgram : public testing::Test {
 protected:
  fs::path home() const { return dir.path() / "home"; }
  std::string settingsText() const { return testsupport::readFile(home() / "Library" / "Preferences" / "settings.plist"); }
  // The stored passcode hash ("" without a passcode).
  std::string storedHash() const {
    const std::string text = settingsText();
    auto key = text.find("<key>SavedPassword</key>");
    if (key == std::string::npos) return "";
    auto from = text.find("<string>", key), to = text.find("</string>", key);
    if (from == std::string::npos || to == std::string::npos) return "";
    return text.substr(from + 8, to - from - 8);
  }

  void start() {
    app = std::make_unique<AppWindow>(home());
    if (app->xvfbMissing()) SKIP_WITHOUT_SERVICE() << "Xvfb could not start here; the window cannot be tested";
    ASSERT_TRUE(app->started()) << app->error();
  }
  void stop() {
    app->program().signal(SIGTERM);
    auto status = app->program().waitForExit();
    ASSERT_TRUE(status.has_value()) << "watchdog: the program did not end";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << app->program().output();
    app.reset();
  }
  ViewTree expectTree(const std::function<bool(const ViewTree&)>& condition, const std::string& what) {
    bool met = false;
    ViewTree tree = app->waitFor(condition, met);
    EXPECT_TRUE(met) << what << "\n" << tree.dump() << "\n" << app->program().output();
    return tree;
  }
  // Clicks the row or button that reads `text`.
  void clickText(const std::string& text) {
    ViewTree tree = expectTree([&](const ViewTree& t) { return t.findText("", text) != nullptr; }, "\"" + text + "\" shows");
    const ViewNode* node = tree.findText("", text);
    ASSERT_TRUE(node);
    ASSERT_TRUE(app->click(*node));
  }
  // Waits for an alert with `count` text fields and types `entries` into them, each after a click
  // on its field, then presses Return.
  void fillAlert(size_t count, const std::vector<std::string>& entries) {
    typeIntoAlert(count, entries);
    ASSERT_TRUE(app->key("Return"));
  }
  void typeIntoAlert(size_t count, const std::vector<std::string>& entries) {
    ViewTree tree = expectTree([&](const ViewTree& t) { return textFields(t).size() >= count; },
                               "an alert with " + std::to_string(count) + " fields");
    auto fields = textFields(tree);
    ASSERT_GE(fields.size(), count);
    fields.erase(fields.begin(), fields.end() - static_cast<long>(count));
    for (size_t i = 0; i < entries.size(); ++i) {
      // Clicks the field where it is now until it edits (the alert may still be settling).
      const auto placeholder = fields[i].quoted("placeholder");
      auto edits = [&](const ViewNode& f) {
        return f.quoted("placeholder") == placeholder && f.says.find(" editing") != std::string::npos;
      };
      bool met = false;
      for (int attempt = 0; attempt < 10 && !met; ++attempt) {
        const auto now = textFields(app->tree());
        auto at = std::find_if(now.begin(), now.end(), [&](const ViewNode& f) { return f.quoted("placeholder") == placeholder; });
        ASSERT_TRUE(app->click(at != now.end() ? *at : fields[i]));
        app->waitFor([&](const ViewTree& t) {
          const auto shown = textFields(t);
          return std::any_of(shown.begin(), shown.end(), edits);
        }, met, 3);
      }
      ASSERT_TRUE(met) << "the field \"" << placeholder.value_or("") << "\" edits after a click";
      if (!entries[i].empty()) {
        ASSERT_TRUE(app->type(entries[i]));
      }
    }
  }
  // Presses Return until the alert closes: the lock's prompt takes Return only once the passcode's
  // check (on a thread of its own) has said that the text is right.
  void returnUntilClosed(const std::string& what) {
    bool closed = false;
    for (int attempt = 0; attempt < 20 && !closed; ++attempt) {
      ASSERT_TRUE(app->key("Return"));
      bool met = false;
      app->waitFor([](const ViewTree& t) { return textFields(t).empty(); }, met, 3);
      closed = met;
    }
    EXPECT_TRUE(closed) << what << "\n" << app->tree().dump() << app->program().output();
  }
  // Waits until no text field shows (the alert closed).
  void expectAlertClosed(const std::string& what) {
    expectTree([](const ViewTree& t) { return textFields(t).empty(); }, what);
  }

  testsupport::TempDir dir;
  std::unique_ptr<AppWindow> app;
};

TEST_F(PasscodeProgram, APasscodeIsSetChangedTurnedOffAndAfterARestartOnlyTheRightOneUnlocks) {
  start();
  if (IsSkipped() || HasFatalFailure()) return;
  clickText("Done");  // the theme chooser of the first start
  clickText("Passcode");

  // Set: the new passcode twice and a hint; Return chooses OK.
  clickText("Set Passcode");
  fillAlert(3, {"2468", "2468", "even"});
  expectAlertClosed("the Set Passcode alert closes");
  ASSERT_TRUE(AppWindow::waitUntil([&] { return !storedHash().empty(); })) << settingsText();
  const std::string first = storedHash();
  EXPECT_EQ(first.rfind("$argon2", 0), 0u) << first;
  EXPECT_EQ(settingsText().find("2468"), std::string::npos) << "never in clear";

  // Change: the current one, then the new one twice.
  clickText("Change Passcode");
  // OK waits for the check of the current passcode (a thread of its own): Return until it closes.
  typeIntoAlert(4, {"2468", "1357", "1357"});
  returnUntilClosed("the Change Passcode alert closes");
  ASSERT_TRUE(AppWindow::waitUntil([&] { return storedHash() != first; })) << settingsText();
  EXPECT_EQ(storedHash().rfind("$argon2", 0), 0u);

  // Off: the lock's prompt confirms with the current passcode.
  clickText("Turn Passcode Off");
  typeIntoAlert(1, {"1357"});
  returnUntilClosed("the prompt closes");
  ASSERT_TRUE(AppWindow::waitUntil([&] { return storedHash().empty(); })) << settingsText();
  expectTree([](const ViewTree& t) { return t.findText("", "Set Passcode") != nullptr; }, "the passcode is off");

  clickText("Set Passcode");
  fillAlert(3, {"8642", "8642", ""});
  expectAlertClosed("the Set Passcode alert closes");
  ASSERT_TRUE(AppWindow::waitUntil([&] { return !storedHash().empty(); })) << settingsText();
  stop();
  if (HasFatalFailure()) return;

  // After a restart the lock asks; a wrong passcode leaves it shut.
  start();
  if (IsSkipped() || HasFatalFailure()) return;
  typeIntoAlert(1, {"1357"});
  for (int attempt = 0; attempt < 3; ++attempt) {
    ASSERT_TRUE(app->key("Return"));
    bool closed = false;
    app->waitFor([](const ViewTree& t) { return textFields(t).empty(); }, closed, 3);
    EXPECT_FALSE(closed) << "a wrong passcode keeps the lock shut";
  }
  EXPECT_FALSE(app->tree().findImage("large_record")) << "the library stays covered";
  ASSERT_TRUE(app->key("ctrl+a"));
  ASSERT_TRUE(app->type("8642"));
  returnUntilClosed("the right passcode closes the prompt");
  expectTree([](const ViewTree& t) { return textFields(t).empty() && t.findImage("large_record"); },
             "the right passcode opens the library");
  stop();
}

TEST_F(PasscodeProgram, MinimisingAroundThePromptAlwaysLeavesOnePromptThatOpensTheLock) {
  // A passcode stored in clear by an older version: the application keeps only its hash.
  writeClearPasscode(home());
  start();
  if (IsSkipped() || HasFatalFailure()) return;
  expectTree([](const ViewTree& t) { return textFields(t).size() == 1; }, "the prompt at start");
  ASSERT_TRUE(AppWindow::waitUntil([&] { return storedHash().rfind("$argon2", 0) == 0; })) << settingsText();

  auto minimiseAndRestore = [&] {
    ASSERT_TRUE(testsupport::setWindowMapped(app->display(), app->windowId(), false));
    expectTree([](const ViewTree& t) { return t.dump().rfind("application state: background", 0) == 0; },
               "the application is in the background");
    ASSERT_TRUE(testsupport::setWindowMapped(app->display(), app->windowId(), true));
    expectTree([](const ViewTree& t) { return t.dump().rfind("application state: active", 0) == 0; },
               "the application is active again");
  };
  // One lock screen (its name label) and one prompt, drawn above everything else.
  auto expectOnePromptOnTop = [&](const std::string& when) {
    ViewTree tree = expectTree([](const ViewTree& t) { return textFields(t).size() == 1; }, "one prompt " + when);
    int locks = 0;
    for (const auto& n : tree.nodes()) locks += n.type == "UILabel" && n.text() == "Murmelio";
    EXPECT_EQ(locks, 1) << when << "\n" << tree.dump();
    auto field = tree.find([](const ViewNode& n) { return n.type == "UITextField"; });
    auto label = tree.find([](const ViewNode& n) { return n.type == "UILabel" && n.text() == "Murmelio"; });
    ASSERT_TRUE(field && label);
    EXPECT_GT(*field, *label) << "the prompt is drawn over the lock " << when;
  };

  // At start: minimised and restored twice around the prompt.
  for (int round = 0; round < 2; ++round) {
    minimiseAndRestore();
    expectOnePromptOnTop("after restoring at start");
  }
  typeIntoAlert(1, {"8642"});
  returnUntilClosed("the passcode closes the prompt");
  expectTree([](const ViewTree& t) { return textFields(t).empty() && t.findImage("large_record"); },
             "the passcode opens the library");

  // Over the running application: minimise (the lock), restore (its prompt), minimise, restore.
  minimiseAndRestore();
  expectOnePromptOnTop("over the running application");
  minimiseAndRestore();
  expectOnePromptOnTop("after minimising with the prompt open");
  typeIntoAlert(1, {"8642"});
  returnUntilClosed("the passcode closes the prompt");
  expectTree(
      [](const ViewTree& t) {
        return textFields(t).empty() && !t.findText("UILabel", "Murmelio") && t.findImage("large_record");
      },
      "the passcode opens the library again");
  stop();
}

// A copy handed over by the import plug-in while the lock shows is taken in after the unlock.
TEST_F(PasscodeProgram, AnImportHandedOverWhileLockedComesInAfterTheUnlock) {
  writeClearPasscode(home());
  start();
  if (IsSkipped() || HasFatalFailure()) return;
  expectTree([](const ViewTree& t) { return textFields(t).size() == 1; }, "the prompt at start");
  testsupport::writeFile(dir.path() / "handed.wav", testsupport::silentWav(8000, 800));
  std::string out;
  auto status = testsupport::runCommand({testsupport::importBinary(), (dir.path() / "handed.wav").string()},
                                        {{"MURMELIO_HOME", home().string()}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""},
                                         {"XDG_RUNTIME_DIR", ""}},
                                        &out, 30);
  ASSERT_EQ(status, 0) << out;
  const fs::path waiting = home() / "group" / "Import" / "handed.wav";
  EXPECT_TRUE(fs::exists(waiting)) << "nothing is taken in while locked";
  typeIntoAlert(1, {"8642"});
  returnUntilClosed("the passcode closes the prompt");
  expectTree([](const ViewTree& t) {
    for (const auto& n : t.nodes())
      if (n.type == "UILabel" && n.text() == "handed") return true;
    return false;
  }, "the handed copy's row after the unlock");
  EXPECT_TRUE(fs::exists(home() / "Documents" / "handed.wav"));
  EXPECT_FALSE(fs::exists(waiting));
  stop();
}

// A keyboard alone, at the lock at start and at the lock over the running application: Escape on
// the prompt is its Cancel and leaves the bare lock (logo, name, lock image, no field); Return or
// Space there asks again, as a click does; the passcode typed with Return opens the library.
TEST_F(PasscodeProgram, AKeyboardAloneLeadsFromTheBareLockBackToThePasscode) {
  writeClearPasscode(home());
  start();
  if (IsSkipped() || HasFatalFailure()) return;
  // The lock's image shows once the library has loaded: from then on no prompt comes by itself.
  auto prompt = [](const ViewTree& t) { return textFields(t).size() == 1 && t.findImage("locked"); };
  auto bareLock = [](const ViewTree& t) {
    return textFields(t).empty() && t.findText("UILabel", "Murmelio") && t.findImage("locked");
  };
  // From the prompt: Escape to the bare lock, then `key` (an xdotool key name) asks again.
  auto escapeAndAskAgain = [&](const std::string& key, const std::string& where) {
    expectTree(prompt, "the prompt " + where);
    ASSERT_TRUE(app->key("Escape"));
    expectTree(bareLock, "Escape on the prompt leaves the bare lock " + where);
    ASSERT_TRUE(app->key(key));
    expectTree(prompt, key + " on the bare lock asks again " + where);
  };
  auto unlock = [&](const std::string& where) {
    ASSERT_TRUE(app->type("8642"));  // the prompt's field edits as it shows
    returnUntilClosed("the passcode closes the prompt " + where);
    expectTree([](const ViewTree& t) { return textFields(t).empty() && t.findImage("large_record"); },
               "the passcode opens the library " + where);
  };

  for (const char* key : {"Return", "space"}) {
    escapeAndAskAgain(key, "at start");
    ASSERT_FALSE(HasFailure());
  }
  unlock("at start");
  ASSERT_FALSE(HasFailure());

  // Minimised and restored: the lock covers the running application, its prompt on top.
  ASSERT_TRUE(testsupport::setWindowMapped(app->display(), app->windowId(), false));
  expectTree([](const ViewTree& t) { return t.dump().rfind("application state: background", 0) == 0; },
             "the application is in the background");
  ASSERT_TRUE(testsupport::setWindowMapped(app->display(), app->windowId(), true));
  for (const char* key : {"space", "Return"}) {
    escapeAndAskAgain(key, "over the running application");
    ASSERT_FALSE(HasFailure());
  }
  unlock("over the running application");
  stop();
}

// The lock at start over a passcode with a hint. Three Returns on a wrong text show the hint; Cancel
// leaves the lock screen (logo, name, lock image), a click on it a fresh prompt, where fifteen
// typed characters show the hint again. OK is enabled exactly while the text is the passcode, and
// the passcode typed with Return pressed at once (while it is still being checked) unlocks.
TEST_F(PasscodeProgram, TheHintComesAfterThreeReturnsOrFifteenChangesAndReturnRightAfterThePasscodeUnlocks) {
  testsupport::writeFile(home() / "Library" / "Preferences" / "settings.plist",
                         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                         "<plist version=\"1.0\"><dict><key>SavedPassword</key><string>8642</string>"
                         "<key>SavedPasswordHint</key><string>even</string>"
                         "<key>ThemeDidPrompt</key><true/></dict></plist>\n");
  start();
  if (IsSkipped() || HasFatalFailure()) return;
  auto hint = [](const ViewTree& t) {
    auto message = t.find([](const ViewNode& n) { return n.type == "AlertMessage"; });
    return message ? t.nodes()[*message].text() : std::string();
  };
  auto ok = [](const ViewTree& t) { return t.findText("AlertAction", "OK"); };

  typeIntoAlert(1, {"864"});
  ASSERT_FALSE(HasFatalFailure());
  for (int press = 1; press <= 3; ++press) {
    ASSERT_TRUE(app->key("Return"));
    if (press < 3) {
      // The Return is answered once the check of "864" ended: refused, no hint yet.
      expectTree([](const ViewTree& t) { return !textFields(t).empty(); }, "the prompt stays");
    }
  }
  ViewTree tree = expectTree([&](const ViewTree& t) { return hint(t) == "Hint: even"; }, "the third Return shows the hint");
  EXPECT_TRUE(ok(tree) && ok(tree)->disabled()) << tree.dump();

  // Cancel: the lock screen with its logo, name and lock image; a click on it asks again.
  ASSERT_TRUE(tree.findText("AlertAction", "Cancel"));
  ASSERT_TRUE(app->click(*tree.findText("AlertAction", "Cancel")));
  // Each inside the window, not pushed out of it.
  auto shown = [](const ViewTree& t, const ViewNode* n) {
    return n && n->y >= 0 && n->y + n->height <= t.nodes().front().height;
  };
  tree = expectTree(
      [&](const ViewTree& t) {
        return textFields(t).empty() && shown(t, t.findText("UILabel", "Murmelio")) && shown(t, t.findImage("locked")) &&
               shown(t, t.findImage("launch"));
      },
      "the lock screen after Cancel");
  ASSERT_FALSE(HasFailure());
  const ViewNode* name = tree.findText("UILabel", "Murmelio");
  ASSERT_TRUE(app->click(name->centerX(), name->centerY() + 120));
  tree = expectTree([](const ViewTree& t) { return textFields(t).size() == 1; }, "a click on the lock asks again");
  EXPECT_EQ(hint(tree), "") << "a fresh prompt";

  typeIntoAlert(1, {"12345678901234"});
  ASSERT_FALSE(HasFatalFailure());
  tree = app->tree();
  EXPECT_EQ(hint(tree), "") << "fourteen changes show no hint\n" << tree.dump();
  ASSERT_TRUE(app->type("5"));
  expectTree([&](const ViewTree& t) { return hint(t) == "Hint: even"; }, "the fifteenth change shows the hint");

  ASSERT_TRUE(app->key("ctrl+a"));
  ASSERT_TRUE(app->type("8642"));
  expectTree([&](const ViewTree& t) { return ok(t) && !ok(t)->disabled(); }, "OK is enabled for the passcode");
  ASSERT_TRUE(app->type("0"));
  tree = app->tree();
  EXPECT_TRUE(ok(tree) && ok(tree)->disabled()) << "one more character disables OK at once\n" << tree.dump();
  // The passcode typed anew with Return at once (one xdotool), while it is still being checked.
  ASSERT_TRUE(app->key("ctrl+a 8 6 4 2 Return"));
  expectTree([](const ViewTree& t) { return textFields(t).empty() && t.findImage("large_record"); },
             "one Return with the passcode opens the library");
  stop();
}

}  // namespace

// The settings column's other switch of the screen's life: quitting while the Wi-Fi transfer runs
// ends the server and the screensaver hold with the settings screen, and the program with status 0.
class SettingsProgram : public PasscodeProgram {};

TEST_F(SettingsProgram, QuittingWithTheWiFiTransferOpenEndsCleanly) {
  start();
  if (IsSkipped() || HasFatalFailure()) return;
  clickText("Done");  // the theme chooser of the first start
  clickText("Wi-Fi Transfer");
  // The panel shows its Cancel button whether a server runs or no network can be served on.
  expectTree([](const ViewTree& t) { return t.findText("", "Cancel") != nullptr; }, "the Wi-Fi panel shows");
  stop();
}

namespace {

// A pixel of the logo's red square (not its light bars, not the grey cover behind it).
bool logoRed(uint32_t pixel) {
  const int r = int(pixel >> 16) & 0xff, g = int(pixel >> 8) & 0xff, b = int(pixel) & 0xff;
  return r > 90 && r - std::max(g, b) > 50;
}

// The lock's prompt at start, on desktops scaled by GDK_SCALE: at scale 2 a 1000-pixel screen
// leaves the window 480 points high, the least it may have. The logo lifted above the card is
// drawn whole inside the window, judged from the window's pixels: its red fills the rows at its
// top and bottom edges, and the rows just outside them show the cover, not the logo.
TEST(PasscodeLogo, TheLogoAboveThePromptIsWholeInsideTheWindowAtScalesOneAndTwo) {
  const struct {
    const char* scale;
    std::vector<std::string> arguments;
  } cases[] = {{"1", {}}, {"2", {}}, {"2", {"--phone"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("GDK_SCALE=") + c.scale + (c.arguments.empty() ? "" : " " + c.arguments.front()));
    testsupport::TempDir dir;
    writeClearPasscode(dir.path());
    AppWindow app(dir.path(), c.arguments, {{"GDK_SCALE", c.scale}});
    if (app.xvfbMissing()) SKIP_WITHOUT_SERVICE() << "Xvfb could not start here; the window cannot be tested";
    ASSERT_TRUE(app.started()) << app.error();
    bool met = false;
    ViewTree tree = app.waitFor([](const ViewTree& t) { return textFields(t).size() == 1 && t.findImage("launch"); }, met);
    ASSERT_TRUE(met) << "the prompt over the lock\n" << tree.dump() << app.program().output();
    const ViewNode* logo = tree.findImage("launch");
    // Once drawn (the window draws shortly after the tree changes): the logo's red beside its bars,
    // half way down the part of its frame inside the window.
    testsupport::WindowPixels picture;
    const int px = logo->x + logo->width / 10, py = (std::max(logo->y, 0) + logo->y + logo->height) / 2;
    ASSERT_TRUE(AppWindow::waitUntil([&] {
      picture = testsupport::windowPixels(app.display(), app.windowId());
      return picture.width > px && py >= 0 && picture.height > py && logoRed(picture.at(px, py));
    })) << "the logo is not drawn at its frame " << logo->x << "," << logo->y << " " << logo->width << "x" << logo->height;
    // Its top and bottom rows: red across the middle half of the logo (its corners are round), the
    // cover two pixels beyond them.
    auto redRow = [&](int y) {
      if (y < 0 || y >= picture.height) return false;
      for (int x = logo->x + logo->width / 4; x < logo->x + logo->width * 3 / 4; ++x)
        if (!logoRed(picture.at(x, y))) return false;
      return true;
    };
    auto clearRow = [&](int y) {
      if (y < 0 || y >= picture.height) return false;
      for (int x = logo->x; x < logo->x + logo->width; ++x)
        if (logoRed(picture.at(x, y))) return false;
      return true;
    };
    EXPECT_TRUE(redRow(logo->y + 2)) << "the logo's top rows are not drawn inside the window: frame at " << logo->y;
    EXPECT_TRUE(redRow(logo->y + logo->height - 3)) << "the logo's bottom rows";
    EXPECT_TRUE(clearRow(logo->y - 2)) << "the cover above the logo";
    EXPECT_TRUE(clearRow(logo->y + logo->height + 1)) << "the cover under the logo";
    // And whole in the other direction: no wider than high.
    EXPECT_EQ(logo->width, logo->height);
    app.program().signal(SIGTERM);
    EXPECT_TRUE(app.program().waitForExit().has_value());
  }
}

}  // namespace

namespace {

// A port no one listens on now (the kernel's choice for a socket bound to port 0).
uint16_t unusedPort() {
  const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  socklen_t length = sizeof address;
  uint16_t port = 0;
  if (sock >= 0 && ::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(sock, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    port = ntohs(address.sin_port);
  if (sock >= 0) ::close(sock);
  return port;
}

// Whether the machine has an IPv4 address beside loopback (the panel serves only then).
bool hasNetwork() {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return false;
  bool found = false;
  for (ifaddrs* entry = list; entry && !found; entry = entry->ifa_next)
    found = entry->ifa_addr && entry->ifa_addr->sa_family == AF_INET && (entry->ifa_flags & IFF_UP) &&
            !(entry->ifa_flags & IFF_LOOPBACK);
  ::freeifaddrs(list);
  return found;
}

// Whether a page request to the port on loopback gets an HTTP answer.
bool answers(uint16_t port) {
  testsupport::LoopbackClient client("127.0.0.1", port);
  return client.request("/", 2).has_value();
}

}  // namespace

// Escape closes the Wi-Fi Transfer panel and stops the sharing, as its Cancel does, on a wide window
// (the settings column beside the library) and a narrow one (the settings pushed over the library).
class WiFiPanelKeyProgram : public PasscodeProgram, public testing::WithParamInterface<bool> {};

TEST_P(WiFiPanelKeyProgram, EscapeClosesThePanelAndStopsTheSharing) {
  const bool phone = GetParam();
  if (!hasNetwork()) SKIP_WITHOUT_SERVICE() << "no network interface with an IPv4 address";
  const uint16_t port = unusedPort();
  ASSERT_NE(port, 0);
  testsupport::writeFile(home() / "Library" / "Preferences" / "settings.plist",
                         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>" +
                             std::string("WiFiTransferPort") + "</key><integer>" + std::to_string(port) +
                             "</integer></dict></plist>\n");
  app = std::make_unique<AppWindow>(home(), phone ? std::vector<std::string>{"--phone"} : std::vector<std::string>{});
  if (app->xvfbMissing()) SKIP_WITHOUT_SERVICE() << "Xvfb could not start here; the window cannot be tested";
  ASSERT_TRUE(app->started()) << app->error();
  clickText("Done");  // the theme chooser of the first start
  if (phone) {
    ViewTree tree = expectTree([](const ViewTree& t) { return t.findImage("settings") != nullptr; }, "the settings button");
    ASSERT_TRUE(app->click(*tree.findImage("settings")));
  }
  clickText("Wi-Fi Transfer");
  const std::string address = ":" + std::to_string(port);
  expectTree([&](const ViewTree& t) {
    return t.findText("", "Cancel") && t.find([&](const ViewNode& n) { return n.says.find(address) != std::string::npos; });
  }, "the panel shows its address");
  ASSERT_FALSE(HasFailure());
  EXPECT_TRUE(AppWindow::waitUntil([&] { return answers(port); })) << "the server answers while the panel shows";
  ASSERT_TRUE(app->key("Escape"));
  expectTree([&](const ViewTree& t) {
    return !t.findText("", "Cancel") && !t.find([&](const ViewNode& n) { return n.says.find(address) != std::string::npos; });
  }, "Escape closes the panel");
  EXPECT_FALSE(answers(port)) << "the server still answers after Escape";
  stop();
}

INSTANTIATE_TEST_SUITE_P(Layouts, WiFiPanelKeyProgram, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Phone" : "Tablet"; });

// The passcode typed at the lock is known to the Wi-Fi pages: twelve devices sending it at once,
// each from an address and under a user name of its own, all get their page with their first
// request. (Unknown, only one would be checked at a time against the stored hash with four more
// waiting, and the rest would be answered 429.)
TEST_F(PasscodeProgram, ThePasscodeTypedAtTheLockLetsTwelveDevicesInAtOnce) {
  if (!hasNetwork()) SKIP_WITHOUT_SERVICE() << "no network interface with an IPv4 address";
  const uint16_t port = unusedPort();
  ASSERT_NE(port, 0);
  testsupport::writeFile(home() / "Library" / "Preferences" / "settings.plist",
                         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                         "<plist version=\"1.0\"><dict><key>SavedPassword</key><string>8642</string>"
                         "<key>ThemeDidPrompt</key><true/><key>WiFiTransferPort</key><integer>" +
                             std::to_string(port) + "</integer></dict></plist>\n");
  start();
  if (IsSkipped() || HasFatalFailure()) return;
  typeIntoAlert(1, {"8642"});
  returnUntilClosed("the passcode closes the prompt");
  expectTree([](const ViewTree& t) { return textFields(t).empty() && t.findImage("large_record"); },
             "the passcode opens the library");
  clickText("Wi-Fi Transfer");
  const std::string address = ":" + std::to_string(port);
  expectTree([&](const ViewTree& t) {
    return t.find([&](const ViewNode& n) { return n.says.find(address) != std::string::npos; }).has_value();
  }, "the panel shows its address");
  ASSERT_FALSE(HasFailure());
  ASSERT_TRUE(AppWindow::waitUntil([&] { return answers(port); })) << "the server answers while the panel shows";
  std::vector<int> statuses(12, 0);
  std::vector<std::thread> devices;
  for (size_t i = 0; i < statuses.size(); ++i)
    devices.emplace_back([&, i] {
      const std::string from = "127.8.0." + std::to_string(i + 1);
      testsupport::LoopbackClient client(from, port);
      const auto answer =
          client.request("/", 30, "Authorization: " + testsupport::basicCredentials(from, "8642") + "\r\n");
      statuses[i] = answer ? answer->status : 0;
    });
  for (auto& t : devices) t.join();
  EXPECT_EQ(statuses, std::vector<int>(statuses.size(), 200));
  stop();
}
