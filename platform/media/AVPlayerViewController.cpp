/*
 * Hosts a view that pulls the player's picture into a reusable pixel buffer on each draw and
 * paints it at the context's scale; setPlayer hooks the player's frame callback to mark that view
 * for redraw, so drawing follows the player's frames.
 */
#include "platform/media/AVPlayerViewController.h"

#include <cairo.h>

#include <cmath>
#include <cstdlib>

#include "platform/uikit/UIGraphics.h"
#include "platform/uikit/UIView.h"

namespace {

// Draws the player's current picture at the pixel size the view is drawn at. The picture is
// rendered again on every draw (the renderer keeps no copy of its own), into a buffer aligned the
// way libmpv's software renderer works fastest.
class PlayerView : public UIView {
 public:
  ~PlayerView() override { std::free(pixels_); }

  void setPlayer(const std::shared_ptr<MediaMixPlayer>& player) { player_ = player; }

  void drawRect(CGRect rect) override {
    auto player = player_.lock();
    CGContextRef context = UIGraphicsGetCurrentContext();
    if (!player || !context) return;
    const double scale = context->scale() > 0 ? context->scale() : 1.0;
    // Points become device pixels, rounded up: 100.5 points at scale 2 give 201 pixels.
    const int width = static_cast<int>(std::ceil(rect.size.width * scale));
    const int height = static_cast<int>(std::ceil(rect.size.height * scale));
    if (width <= 0 || height <= 0 || !reserve(width, height)) return;
    if (!player->renderFrame(pixels_, width, height, stride_)) return;
    cairo_surface_t* surface = cairo_image_surface_create_for_data(pixels_, CAIRO_FORMAT_RGB24, width, height,
                                                                   static_cast<int>(stride_));
    cairo_t* cr = context->cairo();
    cairo_save(cr);
    cairo_translate(cr, rect.origin.x, rect.origin.y);
    // The buffer is in pixels, so shrinking by the scale maps it back onto the rect in points.
    cairo_scale(cr, 1.0 / scale, 1.0 / scale);
    cairo_set_source_surface(cr, surface, 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_surface_destroy(surface);
  }

 private:
  bool reserve(int width, int height) {
    // Rows round up to 64 bytes, e.g. 201 pixels × 4 = 804 → 832; a multiple of 64 also keeps
    // stride × height a multiple of the alignment that aligned_alloc requires.
    const size_t stride = (static_cast<size_t>(width) * 4 + 63) / 64 * 64;
    // The buffer is reused while the pixel size stays the same.
    if (pixels_ && width == width_ && height == height_) return true;
    std::free(pixels_);
    pixels_ = static_cast<unsigned char*>(std::aligned_alloc(64, stride * static_cast<size_t>(height)));
    width_ = pixels_ ? width : 0;
    height_ = pixels_ ? height : 0;
    stride_ = stride;
    return pixels_ != nullptr;
  }

  std::weak_ptr<MediaMixPlayer> player_;  // kept alive by the screen
  unsigned char* pixels_ = nullptr;
  int width_ = 0;
  int height_ = 0;
  size_t stride_ = 0;
};

}  // namespace

void AVPlayerViewController::loadView() {
  auto view = std::make_shared<PlayerView>();
  view->setBackgroundColor(UIColor::blackColor());
  view->setPlayer(player_);
  setView(view);
}

void AVPlayerViewController::setPlayer(std::shared_ptr<MediaMixPlayer> player) {
  // The old player stops calling into this view before it is replaced.
  if (player_) player_->setFrameCallback(nullptr);
  player_ = std::move(player);
  auto view = std::static_pointer_cast<PlayerView>(this->view());
  view->setPlayer(player_);
  // Held weakly so the player's callback does not keep the view alive.
  std::weak_ptr<UIView> weakView = view;
  if (player_)
    player_->setFrameCallback([weakView] {
      if (auto v = weakView.lock()) v->setNeedsDisplay();
    });
  // Redraws at once, so the change shows without waiting for the next frame.
  view->setNeedsDisplay();
}
