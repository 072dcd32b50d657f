// The view tree that the window program tests read lists every view the window draws, and says
// "inert" of a drawn view that a click does not reach, as the drawing and the clicks have it: a
// job's notice faded in or out, see-through, closed to touches or outside the
// bounds of its superview. Judged from the picture drawn and from where a click lands.
#include <cairo.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/ViewTreeDump.h"
#include "platform/uikit/UILabel.h"
#include "tests/app/AppWindow.h"
#include "platform/foundation/RunLoop.h"
#include "platform/render/ViewRenderer.h"
#include "platform/uikit/ProgressHUD.h"
#include "platform/uikit/UITapGestureRecognizer.h"
#include "platform/uikit/UIViewAnimationState.h"
#include "tests/platform/render/InputMapperFixture.h"

namespace {

using testsupport::ViewNode;
using testsupport::ViewTree;

class ViewTreeDumpTest : public testsupport::InputMapperWindowTest {
 protected:
  void SetUp() override {
    InputMapperWindowTest::SetUp();
    window->makeKeyAndVisible();  // the tree lists the application's windows
    ViewRenderer::installDesktopServices();
  }
  void TearDown() override {
    UIViewAnimationState::resetForTesting();
    InputMapperWindowTest::TearDown();
  }

  // The pixel the window draws at `p` (scale 1), as 0xAARRGGBB.
  uint32_t drawnPixel(CGPoint p) {
    const CGSize size = window->bounds().size;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(size.width), int(size.height));
    cairo_t* cr = cairo_create(surface);
    ViewRenderer::renderWindow(cr, *window, 1);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    const auto* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const uint32_t pixel = *reinterpret_cast<const uint32_t*>(data + int(p.y) * stride + int(p.x) * 4);
    cairo_surface_destroy(surface);
    return pixel;
  }

  // The tree's line of the first view of `type`, or "" when the tree lists none.
  static std::string lineOf(const std::string& tree, const std::string& type) {
    for (size_t at = 0; at < tree.size();) {
      size_t end = tree.find('\n', at);
      if (end == std::string::npos) end = tree.size();
      std::string line = tree.substr(at, end - at);
      if (line.find_first_not_of(' ') != std::string::npos && line.substr(line.find_first_not_of(' ')).starts_with(type + " "))
        return line;
      at = end + 1;
    }
    return "";
  }
};

// A notice over the window: whether the tree lists it is whether the window draws it, and the tree
// calls it inert exactly when a click on it does not reach it.
TEST_F(ViewTreeDumpTest, ListsEveryDrawnNoticeAndCallsInertTheOnesAClickGoesThrough) {
  struct Case {
    const char* what;
    std::function<void(ProgressHUD& notice, UIView& holder)> change;  // once the notice shows
    double seconds;  // on the virtual clock before the window is looked at
    bool drawn, takesClick;
  } cases[] = {
      {"shown", [](ProgressHUD&, UIView&) {}, 0, true, true},
      {"fading out, half way",
       [](ProgressHUD& n, UIView&) { UIView::animateWithDuration(1, [&n] { n.setAlpha(0); }); }, 0.5, true, false},
      {"fading out, done", [](ProgressHUD& n, UIView&) { UIView::animateWithDuration(1, [&n] { n.setAlpha(0); }); },
       1.1, false, false},
      {"fading in, not started",
       [](ProgressHUD& n, UIView&) {
         n.setAlpha(0);
         UIView::animateWithDuration(1, 0.5, 0, [&n] { n.setAlpha(1); }, nullptr);
       },
       0.25, false, false},
      {"fading in, half way",
       [](ProgressHUD& n, UIView&) {
         n.setAlpha(0);
         UIView::animateWithDuration(1, [&n] { n.setAlpha(1); });
       },
       0.5, true, true},
      {"nearly see-through", [](ProgressHUD& n, UIView&) { n.setAlpha(0.005); }, 0, false, false},
      {"closed to touches", [](ProgressHUD& n, UIView&) { n.setUserInteractionEnabled(false); }, 0, true, false},
      {"outside the bounds of a superview", [](ProgressHUD&, UIView& holder) { holder.setFrame(CGRectZero); }, 0, true,
       false},
  };
  const CGPoint middle{200, 300};  // the notice's panel
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& sub : std::vector(content()->subviews())) sub->removeFromSuperview();
    UIViewAnimationState::resetForTesting();
    content()->setBackgroundColor(UIColor(0, 0, 1, 1));
    // The notice covers a panel that fills the window, in a holder that does not clip (a case
    // shrinks it to nothing, so that the panel lies outside the holder's bounds).
    auto holder = UIView::create(content()->bounds());
    auto panel = UIView::create(content()->bounds());
    holder->addSubview(panel);
    content()->addSubview(holder);
    const uint32_t without = drawnPixel(middle);

    auto notice = ProgressHUD::showHUDAddedTo(panel, false);
    auto mark = UIView::create(CGRectMake(0, 0, 37, 37));
    mark->setBackgroundColor(UIColor(0, 0.8, 0, 1));
    notice->setCustomView(mark);
    notice->setMode(ProgressHUDMode::CustomView);
    int clicksTaken = 0;  // by the notice or what it holds
    notice->addGestureRecognizer(std::make_shared<UITapGestureRecognizer>([&](UIGestureRecognizer&) { ++clicksTaken; }));
    window->layoutIfNeeded();
    c.change(*notice, *holder);
    RunLoop::main().advance(c.seconds);

    const bool drawn = drawnPixel(middle) != without;
    const std::string line = lineOf(ViewTreeDump::describe(1), "ProgressHUD");
    click(middle);
    const bool takesClick = clicksTaken > 0;

    EXPECT_EQ(drawn, c.drawn) << "the picture";
    EXPECT_EQ(takesClick, c.takesClick) << "the click";
    EXPECT_EQ(!line.empty(), drawn) << "listed when drawn:\n" << ViewTreeDump::describe(1);
    if (!line.empty()) {
      EXPECT_EQ(line.find(" inert") != std::string::npos, !takesClick) << line;
    }
  }
}

// A view class of this file's own, as the screens have them in unnamed namespaces.
class PlainPanel : public UIView {
 public:
  using UIView::UIView;
};

// The tests' reader finds a view of such a class, and the views inside it one level below it:
// its line once held "(anonymous namespace)::", which the reader took for two words and dropped.
TEST_F(ViewTreeDumpTest, AViewOfAClassInAnUnnamedNamespaceIsReadWithWhatItHolds) {
  auto panel = std::make_shared<PlainPanel>(CGRectMake(10, 20, 200, 100));
  auto label = UILabel::create(CGRectMake(5, 5, 100, 20));
  label->setText("inside");
  panel->addSubview(label);
  content()->addSubview(panel);
  window->layoutIfNeeded();
  const ViewTree tree = ViewTree::parse(ViewTreeDump::describe(1));
  const auto at = tree.find([](const ViewNode& n) { return n.type == "PlainPanel"; });
  ASSERT_TRUE(at) << ViewTreeDump::describe(1);
  const auto inside = tree.find([](const ViewNode& n) { return n.text() == "inside"; });
  ASSERT_TRUE(inside) << ViewTreeDump::describe(1);
  EXPECT_EQ(tree.nodes()[*inside].depth, tree.nodes()[*at].depth + 1);
  EXPECT_EQ(tree.ancestor(*inside, "PlainPanel"), &tree.nodes()[*at]);
}

}  // namespace
