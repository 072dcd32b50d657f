/*
 * Draws the logo once per process into an opaque 600 × 600 image context at scale 1 and keeps its
 * JPEG in a function-local static. The logo is a red gradient, a white ring and nine rounded bars
 * whose heights fall off like a bell from the centre.
 */
#include "audio/RecordingArtwork.h"

#include <cairo.h>

#include <cmath>
#include <mutex>

#include "platform/uikit/UIGraphics.h"
#include "platform/uikit/UIImage.h"

namespace {

constexpr double kSide = 600;

void drawLogo(cairo_t* cr) {
  // Background: the theme's red, with a lighter top for depth.
  cairo_pattern_t* fill = cairo_pattern_create_linear(0, 0, 0, kSide);
  cairo_pattern_add_color_stop_rgb(fill, 0, 0.95, 0.33, 0.31);
  cairo_pattern_add_color_stop_rgb(fill, 1, 0.80, 0.16, 0.18);
  cairo_set_source(cr, fill);
  cairo_paint(cr);
  cairo_pattern_destroy(fill);
  // A white ring with a sound wave across it: bars whose heights follow a bell.
  const double c = kSide / 2;
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_set_line_width(cr, kSide * 0.045);
  cairo_arc(cr, c, c, kSide * 0.36, 0, 2 * M_PI);
  cairo_stroke(cr);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_width(cr, kSide * 0.04);
  const int bars = 9;
  for (int i = 0; i < bars; ++i) {
    // t runs from -1 to 1 across the bars; for i = 0, t = -1, x = 300 - 144 = 156 and h = 600 ×
    // (0.06 + 0.20 × e^-3) ≈ 42, while the centre bar (t = 0) gets h = 156; odd bars scale the
    // bell part by 0.7.
    const double t = (i - (bars - 1) / 2.0) / ((bars - 1) / 2.0);
    const double x = c + t * kSide * 0.24;
    const double h = kSide * (0.06 + 0.20 * std::exp(-3.0 * t * t) * (i % 2 ? 0.7 : 1.0));
    cairo_move_to(cr, x, c - h);
    cairo_line_to(cr, x, c + h);
  }
  cairo_stroke(cr);
}

}  // namespace

const std::vector<uint8_t>& RecordingArtwork::jpeg() {
  static std::vector<uint8_t> bytes;
  static std::once_flag once;
  // call_once runs the lambda once even when it leaves bytes empty, so a failed encoding is not
  // retried later.
  std::call_once(once, [] {
    UIGraphicsBeginImageContextWithOptions(CGSize{kSide, kSide}, true, 1);
    if (CGContextRef context = UIGraphicsGetCurrentContext()) drawLogo(context->cairo());
    auto image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    if (image) bytes = UIImageJPEGRepresentation(image, 0.6);
  });
  return bytes;
}
