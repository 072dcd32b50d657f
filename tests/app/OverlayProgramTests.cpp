// Alerts, action sheets, the edit menu and a date picker in the real window on a private X server,
// used with xdotool as a user would, in the two-column window, a 700-point window and at phone
// width: each control is found in the view tree by its text, and each choice is read back from the
// program's log (murmelio --test-screen shows one of each and logs what was chosen).
#include <gtest/gtest.h>
#include <signal.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/app/AppWindow.h"
#include "tests/app/Program.h"
#include "tests/support/Skips.h"
#include "tests/support/TestSupport.h"

namespace {

using testsupport::AppWindow;
using testsupport::ViewNode;
using testsupport::ViewTree;

struct Layout {
  const char* name;
  std::vector<std::string> arguments;
  int width = 0;  // resize the window to this many points after it opened (0: keep it)
  bool popover;   // the action sheet is a popover at its button
};

void PrintTo(const Layout& layout, std::ostream* out) { *out << layout.name; }

class OverlayProgram : public testing::TestWithParam<Layout> {
 protected:
  void SetUp() override {
    std::vector<std::string> arguments{"--test-screen"};
    arguments.insert(arguments.end(), GetParam().arguments.begin(), GetParam().arguments.end());
    app = std::make_unique<AppWindow>(dir.path() / "home", arguments);
    if (app->xvfbMissing()) SKIP_WITHOUT_SERVICE() << "Xvfb could not start here; the window cannot be tested";
    ASSERT_TRUE(app->started()) << app->error();
    if (GetParam().width > 0) {
      ASSERT_EQ(testsupport::runCommand({"xdotool", "windowsize", std::to_string(app->windowId()),
                                         std::to_string(GetParam().width), "820"},
                                        app->environment()),
                0);
      const int width = GetParam().width;
      expectTree([width](const ViewTree& t) { return !t.nodes().empty() && t.nodes()[0].width == width; },
                 "the window is resized");
    }
  }
  void TearDown() override {
    if (!app || !app->started()) return;
    app->program().signal(SIGTERM);
    EXPECT_TRUE(app->program().waitForExit(30).has_value()) << "watchdog: the program did not end";
  }

  ViewTree expectTree(const std::function<bool(const ViewTree&)>& condition, const std::string& what) {
    bool met = false;
    ViewTree tree = app->waitFor(condition, met);
    EXPECT_TRUE(met) << what << "\n" << tree.dump() << "\n" << app->program().output();
    return tree;
  }
  // Waits for the node `type` that says `text` and returns it (fails the test without it).
  ViewNode expectNode(const std::string& type, const std::string& text) {
    ViewTree tree = expectTree([&](const ViewTree& t) { return t.findText(type, text) != nullptr; },
                               type + " \"" + text + "\" is shown");
    const ViewNode* node = tree.findText(type, text);
    return node ? *node : ViewNode{};
  }
  void expectGone(const std::string& type) {
    expectTree([&](const ViewTree& t) { return !t.find([&](const ViewNode& n) { return n.type == type; }); },
               "no " + type + " is left");
  }
  // Expects `line` in the log for the `count`-th time.
  void expectLogged(const std::string& line, size_t count = 1) {
    EXPECT_TRUE(app->program().waitForCount(line, count, 20)) << "not logged: " << line << "\n" << app->program().output();
  }
  // Presses the keys one after the other.
  void keys(const std::vector<std::string>& names) {
    for (const auto& name : names) ASSERT_TRUE(app->key(name)) << name;
  }
  void open(const std::string& button) { ASSERT_TRUE(app->click(expectNode("UIButton", button))); }

  testsupport::TempDir dir;
  std::unique_ptr<AppWindow> app;
};

TEST_P(OverlayProgram, EachAlertAndSheetActionAndMenuItemAnswersAClickAndTheKeysWorkThem) {
  // A click on each of the alert's buttons runs that button's action and closes the alert.
  for (const char* title : {"OK", "Other", "Cancel"}) {
    SCOPED_TRACE(title);
    open("Show alert");
    ASSERT_TRUE(app->click(expectNode("AlertAction", title)));
    expectLogged(std::string("alert action: ") + title);
    expectGone("AlertAction");
  }

  // The first field has the focus as the alert shows; Tab goes to the second; what a secure field
  // holds never appears in the view tree; Return chooses the preferred action.
  open("Show alert");
  expectTree([](const ViewTree& t) {
    auto name = t.find([](const ViewNode& n) { return n.quoted("placeholder") == "Name"; });
    return name && t.nodes()[*name].says.find(" editing") != std::string::npos;
  }, "the first field is edited as the alert shows");
  ASSERT_TRUE(app->type("Ann"));
  ASSERT_TRUE(app->key("Tab"));
  ASSERT_TRUE(app->type("4711"));
  ViewTree tree = expectTree([](const ViewTree& t) {
    auto passcode = t.find([](const ViewNode& n) { return n.quoted("placeholder") == "Passcode"; });
    return passcode && t.nodes()[*passcode].says.find(" editing") != std::string::npos && t.findText("UITextField", "Ann");
  }, "Tab moved to the passcode field");
  EXPECT_EQ(tree.dump().find("4711"), std::string::npos) << tree.dump();
  ASSERT_TRUE(app->key("Return"));
  expectLogged("alert action: OK name=[Ann] passcode=4 characters");
  expectGone("AlertAction");

  // Escape chooses Cancel; Tab past the fields reaches the buttons, Space chooses the focused one.
  open("Show alert");
  expectNode("AlertAction", "Cancel");
  ASSERT_TRUE(app->key("Escape"));
  expectLogged("alert action: Cancel", 2);
  expectGone("AlertAction");
  open("Show alert");
  expectNode("AlertAction", "OK");
  keys({"Tab", "Tab", "Tab"});
  expectTree([](const ViewTree& t) {
    auto other = t.findText("AlertAction", "Other");
    return other && other->says.find(" focused") != std::string::npos;
  }, "the focus is on the second button");
  ASSERT_TRUE(app->key("space"));
  expectLogged("alert action: Other", 2);

  // Each of the sheet's rows, Cancel included, runs its action.
  for (const char* title : {"First", "Second", "Third", "Cancel"}) {
    SCOPED_TRACE(title);
    open("Show sheet");
    ViewNode action = expectNode("AlertAction", title);
    ViewNode button = expectNode("UIButton", "Show sheet");
    if (GetParam().popover) {
      EXPECT_LT(std::abs(action.y - button.y), 400) << "the sheet is a popover at its button";
    }
    ASSERT_TRUE(app->click(action));
    expectLogged(std::string("sheet action: ") + title);
    expectGone("AlertAction");
  }
  // The arrow keys move through the rows, Return chooses; outside a popover a click cancels it.
  open("Show sheet");
  expectNode("AlertAction", "First");
  keys({"Down", "Down", "Return"});
  expectLogged("sheet action: Second", 2);
  expectGone("AlertAction");
  if (GetParam().popover) {
    open("Show sheet");
    ViewNode first = expectNode("AlertAction", "First");
    ASSERT_TRUE(app->click(first.x + first.width + 200, 700));
    expectLogged("sheet action: Cancel", 2);
    expectGone("AlertAction");
  }

  // The edit menu: each item answers its click and the menu goes; the items lie over the "Show
  // sheet" button, which never hears of those clicks.
  for (const char* title : {"Name", "Play", "Delete"}) {
    SCOPED_TRACE(title);
    open("Show menu");
    ASSERT_TRUE(app->click(expectNode("MenuItem", title)));
    expectLogged(std::string("menu item: ") + title);
    expectGone("MenuItem");
  }
  open("Show menu");
  expectNode("MenuItem", "Name");
  ASSERT_TRUE(app->key("Escape"));
  expectGone("MenuItem");
  tree = app->tree();
  EXPECT_FALSE(tree.find([](const ViewNode& n) { return n.type == "AlertAction"; })) << "nothing fell through to the sheet's button\n"
                                                                                        << tree.dump();
  EXPECT_EQ(app->program().output().find("sheet action: Third\n", app->program().output().find("menu item:")),
            std::string::npos);
  EXPECT_EQ(app->program().output().find("button tapped"), std::string::npos);
}

// The date picker turns with a drag (two rows up: two steps later), the wheel (a notch down: one
// step later) and, once clicked, the arrow keys; a click on the row above picks it.
TEST_P(OverlayProgram, TheDatePickerTurnsWithADragTheWheelAClickAndTheArrowKeys) {
  const long start = 1'800'000'000, step = 5 * 60;
  auto pickerDate = [](const ViewTree& t) -> long {
    auto picker = t.findText("UIDatePicker", "");
    return picker ? std::stol(picker->word("date").value_or("0")) : 0;
  };
  auto expectDate = [&](long date, const std::string& what) {
    expectTree([&](const ViewTree& t) { return pickerDate(t) == date; }, what + ": " + std::to_string(date));
  };
  ViewTree tree = expectTree([&](const ViewTree& t) { return pickerDate(t) == start; }, "the picker at its start");
  auto centre = tree.find([](const ViewNode& n) { return n.type == "PickerRow" && n.word("row") == "0"; });
  auto above = tree.find([](const ViewNode& n) { return n.type == "PickerRow" && n.word("row") == "-1"; });
  ASSERT_TRUE(centre && above) << tree.dump();
  const ViewNode band = tree.nodes()[*centre], upper = tree.nodes()[*above];
  const int row = band.y - upper.y;
  ASSERT_GT(row, 10);

  ASSERT_TRUE(app->drag(band.centerX(), band.centerY(), band.centerX(), band.centerY() - 2 * row, 12));
  expectDate(start + 2 * step, "dragged two rows up");
  ASSERT_TRUE(testsupport::runCommand({"xdotool", "mousemove", "--window", std::to_string(app->windowId()),
                                       std::to_string(band.centerX()), std::to_string(band.centerY()), "click", "5"},
                                      app->environment()) == 0);
  expectDate(start + 3 * step, "a wheel notch down");
  ASSERT_TRUE(app->click(upper));
  expectDate(start + 2 * step, "a click on the row above");
  keys({"Down", "Down", "Down", "Up"});
  expectDate(start + 4 * step, "the arrow keys");
  expectLogged("picker: " + std::to_string(start + 4 * step));
}

INSTANTIATE_TEST_SUITE_P(Layouts, OverlayProgram,
                         testing::Values(Layout{"TwoColumns", {}, 0, true}, Layout{"Narrow700", {}, 700, false},
                                         Layout{"Phone", {"--phone"}, 0, false}),
                         [](const testing::TestParamInfo<Layout>& info) { return std::string(info.param.name); });

}  // namespace
