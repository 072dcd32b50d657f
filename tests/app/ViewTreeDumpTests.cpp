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
#include "platform/foundation/RunLoop.h"
#include "platform/render/ViewRenderer.h"
#include "platform/uikit/ProgressHUD.h"
#include "platform/uikit/UITapGestureRecognizer.h"
#include "platform/uikit/UIViewAnimationState.h"
#include "tests/app/AppWindow.h"
#include "tests/platform/render/InputMapperFixture.h"

namespace {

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
    const std::string text = ViewTreeDump::describe(1);
    const testsupport::ViewTree tree = testsupport::ViewTree::parse(text);  // as the program tests read it
    const testsupport::ViewNode* listed = tree.findText("ProgressHUD", "");
    click(middle);
    const bool takesClick = clicksTaken > 0;

    EXPECT_EQ(drawn, c.drawn) << "the picture";
    EXPECT_EQ(takesClick, c.takesClick) << "the click";
    EXPECT_EQ(listed != nullptr, drawn) << "listed when drawn:\n" << text;
    if (listed) {
      EXPECT_EQ(listed->says.find(" inert") != std::string::npos, !takesClick) << text;
    }
  }
}

// A view of a class from a file's unnamed namespace is read under its class name, like any other.
class Panel : public UIView {
 public:
  using UIView::UIView;
};

TEST_F(ViewTreeDumpTest, AViewOfAClassInAnUnnamedNamespaceIsReadUnderItsName) {
  auto panel = std::make_shared<Panel>(CGRectMake(10, 20, 30, 40));
  content()->addSubview(panel);
  panel->addSubview(UIView::create(CGRectMake(1, 2, 3, 4)));
  const std::string text = ViewTreeDump::describe(2);
  const testsupport::ViewTree tree = testsupport::ViewTree::parse(text);
  const testsupport::ViewNode* read = tree.findText("Panel", "");
  ASSERT_TRUE(read) << text;
  EXPECT_EQ(read->x, 20);
  EXPECT_EQ(read->y, 40);
  EXPECT_EQ(read->width, 60);
  EXPECT_EQ(read->height, 80);
  EXPECT_TRUE(tree.contains(tree.indexOf(read), [](const testsupport::ViewNode& n) { return n.x == 22 && n.y == 44; }))
      << "its subview below it\n" << text;
}

}  // namespace
