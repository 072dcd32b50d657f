// A focused text field in the real window, clicked with xdotool: its caret blinks, no faster than
// twice a second, and each blink draws only the caret (the view tree's last line says how many
// frames the window drew and what the last one covered).
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>

#include "tests/app/AppWindow.h"
#include "tests/support/Skips.h"
#include "tests/support/TestSupport.h"

namespace {

using testsupport::AppWindow;
using testsupport::ViewNode;
using testsupport::ViewTree;

const ViewNode* frames(const ViewTree& tree) {
  auto i = tree.find([](const ViewNode& n) { return n.type == "WindowFrames"; });
  return i ? &tree.nodes()[*i] : nullptr;
}

unsigned long frameCount(const ViewTree& tree) {
  const ViewNode* f = frames(tree);
  return f ? std::stoul(f->word("drawn").value_or("0")) : 0;
}

}  // namespace

TEST(CaretProgram, AFocusedFieldsCaretBlinksAtMostTwiceASecondAndEachBlinkDrawsOnlyTheCaret) {
  testsupport::TempDir dir;
  AppWindow app(dir.path() / "home", {"--test-screen"});
  if (app.xvfbMissing()) SKIP_WITHOUT_SERVICE() << "Xvfb could not start here; the window cannot be tested";
  ASSERT_TRUE(app.started()) << app.error();
  bool met = false;
  ViewTree tree = app.waitFor([](const ViewTree& t) { return t.findText("UITextField", "") && frames(t); }, met);
  ASSERT_TRUE(met) << tree.dump() << app.program().output();
  const ViewNode field = *tree.findText("UITextField", "");
  ASSERT_TRUE(app.click(field));

  // The click draws the window; then only blinks come, each no larger than the caret (2 points
  // wide, a line high) and its anti-aliasing.
  auto blinking = [&field](const ViewTree& t) {
    const ViewNode* f = frames(t);
    return f && f->width > 0 && f->width <= 6 && f->height <= field.height && f->x > field.x &&
           f->x < field.x + field.width && f->y >= field.y && f->y < field.y + field.height;
  };
  tree = app.waitFor(blinking, met);
  ASSERT_TRUE(met) << "the caret blinks on its own\n" << tree.dump();
  const auto start = std::chrono::steady_clock::now();
  const unsigned long first = frameCount(tree);
  // Four more blinks, each seen drawing the caret only.
  unsigned long seen = first;
  while (seen < first + 4) {
    tree = app.waitFor([&](const ViewTree& t) { return frameCount(t) > seen; }, met);
    ASSERT_TRUE(met) << "the caret keeps blinking\n" << tree.dump();
    seen = frameCount(tree);
    EXPECT_TRUE(blinking(tree)) << "a blink drew more than the caret\n" << tree.dump();
  }
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Four changes at half a second apart take at least a second and a half, however slow the machine.
  EXPECT_GE(elapsed, 1.5) << (seen - first) << " frames";

  app.program().signal(SIGTERM);
  auto status = app.program().waitForExit(30);
  ASSERT_TRUE(status.has_value()) << "watchdog: the program did not end";
}
