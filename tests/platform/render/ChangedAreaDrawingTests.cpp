// A frame that draws only what changed: after each kind of change the picture must equal the one a
// whole drawing gives, while only the changed part of the window was drawn.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/render/ViewRenderer.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIWindow.h"

namespace {

constexpr double kScale = 2;
constexpr int kWidth = 300, kHeight = 200;

// A window with a panel whose child sticks out of it, a label, and a clipping container holding
// three tiles.
struct Scene {
  std::shared_ptr<UIWindow> window = std::make_shared<UIWindow>(CGRectMake(0, 0, kWidth, kHeight));
  std::shared_ptr<UIView> panel = UIView::create(CGRectMake(10, 10, 140, 80));
  std::shared_ptr<UIView> stickingOut = UIView::create(CGRectMake(120, 60, 40, 40));
  std::shared_ptr<UILabel> label = UILabel::create(CGRectMake(10, 120, 120, 24));
  std::shared_ptr<UIView> container = UIView::create(CGRectMake(170, 10, 110, 170));
  std::shared_ptr<UIView> tiles[3] = {UIView::create(CGRectMake(5, 5, 100, 40)), UIView::create(CGRectMake(5, 55, 100, 40)),
                                      UIView::create(CGRectMake(5, 105, 100, 40))};

  Scene() {
    window->setBackgroundColor(UIColor::whiteColor());
    panel->setBackgroundColor(UIColor(0.2, 0.4, 0.9, 1));
    stickingOut->setBackgroundColor(UIColor(0.9, 0.5, 0.1, 1));
    panel->addSubview(stickingOut);
    window->addSubview(panel);
    label->setText("Hello");
    window->addSubview(label);
    container->setClipsToBounds(true);
    container->setBackgroundColor(UIColor(0.9, 0.9, 0.9, 1));
    const double shades[3] = {0.2, 0.5, 0.8};
    for (int i = 0; i < 3; ++i) {
      tiles[i]->setBackgroundColor(UIColor(shades[i], 0.7, 0.3, 1));
      container->addSubview(tiles[i]);
    }
    window->addSubview(container);
  }
};

struct Surface {
  cairo_surface_t* surface =
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(kWidth * kScale), int(kHeight * kScale));
  ~Surface() { cairo_surface_destroy(surface); }

  std::vector<CGRect> draw(UIWindow& window, bool whole) {
    cairo_t* cr = cairo_create(surface);
    auto drawn = ViewRenderer::renderWindowChanges(cr, window, kScale, whole);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    return drawn;
  }
  uint32_t pixel(int x, int y) const {
    auto* data = cairo_image_surface_get_data(surface);
    return *reinterpret_cast<const uint32_t*>(data + y * cairo_image_surface_get_stride(surface) + x * 4);
  }
};

// The pixels where two pictures differ by more than rounding, as "x,y" of the first few.
std::string differences(const Surface& a, const Surface& b) {
  std::string out;
  int count = 0;
  for (int y = 0; y < kHeight * kScale; ++y)
    for (int x = 0; x < kWidth * kScale; ++x) {
      uint32_t p = a.pixel(x, y), q = b.pixel(x, y);
      for (int shift = 0; shift < 32; shift += 8)
        if (std::abs(int((p >> shift) & 0xff) - int((q >> shift) & 0xff)) > 2) {
          if (count++ < 5) out += std::to_string(x) + "," + std::to_string(y) + " ";
          break;
        }
    }
  return count ? std::to_string(count) + " pixels differ, first at " + out : "";
}

double drawnShare(const std::vector<CGRect>& drawn) {
  double area = 0;
  for (const CGRect& r : drawn) area += r.size.width * r.size.height;
  return area / (kWidth * kScale * kHeight * kScale);
}

TEST(ChangedAreaDrawing, EachChangeRedrawsItsAreaOnlyAndTheResultEqualsAWholeDrawing) {
  struct Case {
    const char* change;
    std::function<void(Scene&)> apply;
    double maxShare;  // of the window drawn again
  };
  const Case cases[] = {
      {"a label's text", [](Scene& s) { s.label->setText("Hello, world"); }, 0.15},
      {"a panel moved: its old place is cleared", [](Scene& s) { s.panel->setFrame(CGRectMake(20, 100, 140, 80)); }, 0.75},
      {"a child outside its parent moved", [](Scene& s) { s.stickingOut->setFrame(CGRectMake(100, 85, 40, 40)); }, 0.15},
      {"a label hidden", [](Scene& s) { s.label->setHidden(true); }, 0.15},
      {"a tile removed", [](Scene& s) { s.tiles[1]->removeFromSuperview(); }, 0.15},
      {"a tile added", [](Scene& s) {
         auto tile = UIView::create(CGRectMake(30, 20, 50, 50));
         tile->setBackgroundColor(UIColor::redColor());
         s.container->addSubview(tile);
       }, 0.15},
      {"a tile's colour", [](Scene& s) { s.tiles[2]->setBackgroundColor(UIColor::greenColor()); }, 0.15},
      {"a tile moved out of the clipping container", [](Scene& s) { s.tiles[0]->setFrame(CGRectMake(80, 5, 100, 40)); }, 0.4},
      {"the container scrolled", [](Scene& s) { s.container->setBounds(CGRectMake(0, 30, 110, 170)); }, 0.5},
      {"a panel rotated", [](Scene& s) { s.panel->setTransform(CGAffineTransformMakeRotation(0.3)); }, 0.75},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    Scene scene;
    Surface partial, whole;
    partial.draw(*scene.window, true);
    EXPECT_TRUE(partial.draw(*scene.window, false).empty()) << "an unchanged window draws nothing";
    c.apply(scene);
    auto drawn = partial.draw(*scene.window, false);
    ASSERT_FALSE(drawn.empty());
    EXPECT_LT(drawnShare(drawn), c.maxShare);
    whole.draw(*scene.window, true);
    EXPECT_EQ(differences(partial, whole), "");
  }
}

}  // namespace
