#include "platform/render/InterfaceImages.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <cmath>
#include <map>

#include "platform/render/TextLayout.h"

namespace {

struct Symbol {
  char32_t glyph;  // code point in the Material Icons font
  double points;   // the image's side in points
};

// Names the screens ask for → glyphs. Sizes follow where the image is shown: bar and cell icons
// 24–28, the big transport buttons 64, small inline marks 16–20.
const std::map<std::string, Symbol>& symbols() {
  static const std::map<std::string, Symbol> table = {
      {"ab", {0xe0b6, 24}},             // call_split: A/B loop
      {"add", {0xe145, 24}},
      {"add_folder", {0xe2cc, 24}},     // create_new_folder
      {"action", {0xe5d3, 24}},         // more_horiz: more actions of the playback panel
      {"airplay", {0xe055, 24}},
      {"back", {0xe5c4, 24}},           // arrow_back
      {"bluetooth_record", {0xe1a7, 24}}, // bluetooth
      {"checked", {0xe5ca, 20}},        // check
      {"close", {0xe5cd, 24}},
      {"close_bg", {0xe5c9, 24}},       // cancel (a filled circle with a cross)
      {"calendar", {0xe935, 24}},       // calendar_today
      {"completed", {0xe86c, 24}},      // check_circle
      {"crop", {0xe3be, 24}},
      {"cut", {0xe14e, 24}},            // content_cut
      {"edit", {0xe3c9, 24}},
      {"device", {0xe324, 24}},         // phone_android
      {"down", {0xe5db, 24}},           // arrow_downward
      {"error", {0xe000, 32}},
      {"folder", {0xe2c7, 28}},
      {"gain_record", {0xe429, 24}},    // tune
      {"icloud", {0xe2bd, 28}},         // cloud
      {"import", {0xe2c4, 24}},         // file_download
      {"key", {0xe0da, 24}},            // vpn_key
      {"large_pause", {0xe034, 64}},
      {"large_play", {0xe037, 64}},
      {"large_record", {0xe061, 64}},   // fiber_manual_record
      {"large_stop", {0xe047, 64}},
      {"large_stop_disabled", {0xe047, 64}},
      {"list", {0xe896, 24}},           // list: the moments segment
      {"locked", {0xe897, 24}},         // lock
      {"max_volume", {0xe050, 20}},     // volume_up
      {"min_volume", {0xe04e, 20}},     // volume_mute
      {"mix_record", {0xe030, 24}},     // library_music
      {"more", {0xe5d3, 24}},           // more_horiz
      {"pause", {0xe034, 24}},
      {"paused", {0xe034, 20}},
      {"play", {0xe037, 24}},
      {"playing", {0xe050, 20}},        // volume_up
      {"random", {0xe043, 24}},         // shuffle
      {"receiver", {0xe61d, 24}},       // phone_in_talk
      {"record", {0xe029, 24}},         // mic
      {"recording", {0xe061, 20}},      // fiber_manual_record
      {"remove", {0xe15d, 24}},         // remove_circle_outline
      {"reminders", {0xe855, 28}},      // alarm
      {"repeat", {0xe040, 24}},
      {"review", {0xe560, 24}},         // rate_review
      {"settings", {0xe8b8, 24}},
      {"smart_record", {0xe91f, 24}},   // record_voice_over
      {"share", {0xe80d, 24}},
      {"small_next", {0xe044, 20}},     // skip_next
      {"small_previous", {0xe045, 20}}, // skip_previous
      {"split", {0xe0b6, 24}},          // call_split
      {"split_button", {0xe14e, 20}},   // content_cut: a split marker on the slider
      {"success", {0xe86c, 32}},        // check_circle
      {"tag", {0xe892, 24}},            // label
      {"tag_button", {0xe54e, 24}},     // local_offer
      {"theme", {0xe40a, 24}},          // palette
      {"timing_record", {0xe425, 24}},  // timer
      {"trash", {0xe872, 28}},          // delete
      {"trash_action", {0xe872, 24}},
      {"trash_empty", {0xe92e, 28}},    // delete_outline
      {"unchecked", {0xe836, 20}},      // radio_button_unchecked
      {"upload", {0xe2c3, 24}},         // cloud_upload
      {"up", {0xe5d8, 24}},             // arrow_upward
      {"wifi", {0xe63e, 24}},
  };
  return table;
}

std::string utf8(char32_t c) {
  std::string s;
  if (c < 0x80) s += char(c);
  else if (c < 0x800) { s += char(0xC0 | (c >> 6)); s += char(0x80 | (c & 0x3F)); }
  else if (c < 0x10000) { s += char(0xE0 | (c >> 12)); s += char(0x80 | ((c >> 6) & 0x3F)); s += char(0x80 | (c & 0x3F)); }
  else { s += char(0xF0 | (c >> 18)); s += char(0x80 | ((c >> 12) & 0x3F)); s += char(0x80 | ((c >> 6) & 0x3F)); s += char(0x80 | (c & 0x3F)); }
  return s;
}

// The glyph fills the square: the icon font's glyphs are designed on a square em.
void drawGlyph(cairo_t* cr, char32_t glyph, CGSize size, double alpha) {
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* d = pango_font_description_new();
  pango_font_description_set_family(d, TextLayout::kIconFontFamily);
  pango_font_description_set_absolute_size(d, std::min(size.width, size.height) * PANGO_SCALE);
  pango_layout_set_font_description(layout, d);
  std::string text = utf8(glyph);
  pango_layout_set_text(layout, text.c_str(), -1);
  PangoRectangle ink, logical;
  pango_layout_get_pixel_extents(layout, &ink, &logical);
  cairo_set_source_rgba(cr, 1, 1, 1, alpha);
  cairo_move_to(cr, (size.width - logical.width) / 2.0, (size.height - logical.height) / 2.0);
  pango_cairo_show_layout(cr, layout);
  pango_font_description_free(d);
  g_object_unref(layout);
}

void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
  r = std::min({r, w / 2, h / 2});
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
  cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

// A waveform of bars, the project's mark; `t` (0...1) places each bar's height.
void waveform(cairo_t* cr, double cx, double cy, double width, double height, int bars) {
  static const double heights[] = {0.30, 0.55, 0.85, 1.0, 0.70, 0.45, 0.80, 0.60, 0.35, 0.20, 0.50};
  double step = width / bars;
  double barWidth = step * 0.55;
  for (int i = 0; i < bars; ++i) {
    double h = height * heights[i % 11];
    double x = cx - width / 2 + i * step + (step - barWidth) / 2;
    roundedRect(cr, x, cy - h / 2, barWidth, h, barWidth / 2);
  }
  cairo_fill(cr);
}

void gradientBackground(cairo_t* cr, CGSize size, double r1, double g1, double b1, double r2, double g2, double b2) {
  cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, size.width, size.height);
  cairo_pattern_add_color_stop_rgb(p, 0, r1, g1, b1);
  cairo_pattern_add_color_stop_rgb(p, 1, r2, g2, b2);
  cairo_set_source(cr, p);
  cairo_paint(cr);
  cairo_pattern_destroy(p);
}

void drawCover(cairo_t* cr, CGSize size, bool video) {
  gradientBackground(cr, size, 0.16, 0.20, 0.33, 0.36, 0.18, 0.42);
  double side = std::min(size.width, size.height);
  cairo_set_source_rgba(cr, 1, 1, 1, 0.85);
  waveform(cr, size.width / 2, size.height / 2, side * 0.6, side * 0.42, 11);
  if (video) {
    cairo_set_source_rgba(cr, 1, 1, 1, 0.35);
    cairo_set_line_width(cr, side * 0.012);
    roundedRect(cr, side * 0.04, side * 0.04, size.width - side * 0.08, size.height - side * 0.08, side * 0.04);
    cairo_stroke(cr);
  }
}

struct Picture {
  CGSize size;
  void (*draw)(cairo_t*, CGSize);
};

// A row action's pattern: the action's glyph centred in a row-high tile, on a transparent ground
// (the screens tint it and use it as the action's colour pattern).
void patternTile(cairo_t* cr, CGSize s, char32_t glyph) {
  cairo_save(cr);
  cairo_translate(cr, (s.width - 26) / 2, (s.height - 26) / 2);
  drawGlyph(cr, glyph, {26, 26}, 1);
  cairo_restore(cr);
}

// A row action's pattern shown as it is (not tinted): the glyph in a dark grey, which reads on the
// white the screens put behind it.
void greyPatternTile(cairo_t* cr, CGSize s, char32_t glyph) {
  cairo_push_group(cr);
  patternTile(cr, s, glyph);
  cairo_pattern_t* mask = cairo_pop_group(cr);
  cairo_set_source_rgb(cr, 0.38, 0.38, 0.42);
  cairo_mask(cr, mask);
  cairo_pattern_destroy(mask);
}

// Shapes the controls are built from: thumbs, tracks, round button backgrounds, bars, trim handles.
struct Shape {
  CGSize size;
  void (*draw)(cairo_t*, CGSize);
  bool tinted;          // a template, tinted by the view showing it
  UIEdgeInsets caps;    // stretchable caps (zero: not resizable)
};

void disc(cairo_t* cr, CGSize s) {
  cairo_arc(cr, s.width / 2, s.height / 2, std::min(s.width, s.height) / 2, 0, 2 * M_PI);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_fill(cr);
}

// A white knob with a soft rim, like the standard slider thumb.
void knob(cairo_t* cr, CGSize s) {
  double r = std::min(s.width, s.height) / 2;
  cairo_arc(cr, s.width / 2, s.height / 2 + 0.5, r - 0.5, 0, 2 * M_PI);
  cairo_set_source_rgba(cr, 0, 0, 0, 0.18);
  cairo_fill(cr);
  cairo_arc(cr, s.width / 2, s.height / 2, r - 1, 0, 2 * M_PI);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_fill(cr);
}

void capsule(cairo_t* cr, CGSize s) {
  roundedRect(cr, 0, 0, s.width, s.height, s.height / 2);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_fill(cr);
}

void trimHandle(cairo_t* cr, CGSize s) {
  roundedRect(cr, 0, 0, s.width, s.height, 3);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_fill(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
  cairo_rectangle(cr, s.width / 2 - 1, s.height * 0.3, 2, s.height * 0.4);
  cairo_fill(cr);
}

// A skip button's artwork: a ring open at the top with an arrowhead at one end, clockwise (skip
// forward) or, mirrored, counter-clockwise (skip back). The button writes its seconds inside.
void circularArrow(cairo_t* cr, CGSize s, bool counterClockwise) {
  cairo_save(cr);
  if (counterClockwise) {
    cairo_translate(cr, s.width, 0);
    cairo_scale(cr, -1, 1);
  }
  const double cx = s.width / 2, cy = s.height / 2;
  const double r = std::min(s.width, s.height) * 0.31;
  const double lineWidth = std::min(s.width, s.height) * 0.045;
  // Angles grow clockwise on screen; the ring leaves a gap between about 11 and 2 o'clock.
  const double from = -50 * M_PI / 180, to = -100 * M_PI / 180 + 2 * M_PI;
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_set_line_width(cr, lineWidth);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_arc(cr, cx, cy, r, from, to);
  cairo_stroke(cr);
  // The arrowhead at the ring's end points along the ring, into the gap.
  const double px = cx + r * std::cos(to), py = cy + r * std::sin(to);
  const double tx = -std::sin(to), ty = std::cos(to);  // along the ring
  const double nx = std::cos(to), ny = std::sin(to);   // away from the centre
  const double length = r * 0.42, half = r * 0.32;
  cairo_move_to(cr, px + tx * length, py + ty * length);
  cairo_line_to(cr, px + nx * half, py + ny * half);
  cairo_line_to(cr, px - nx * half, py - ny * half);
  cairo_close_path(cr);
  cairo_fill(cr);
  cairo_restore(cr);
}

const std::map<std::string, Shape>& shapes() {
  static const std::map<std::string, Shape> table = {
      {"large_bg", {{80, 80}, &disc, true, {}}},
      {"medium_bg", {{56, 56}, &disc, true, {}}},
      {"small_bg", {{40, 40}, &disc, true, {}}},
      {"medium_forward", {{56, 56}, [](cairo_t* cr, CGSize s) { circularArrow(cr, s, false); }, true, {}}},
      {"medium_rewind", {{56, 56}, [](cairo_t* cr, CGSize s) { circularArrow(cr, s, true); }, true, {}}},
      {"slider_button", {{24, 24}, &knob, false, {}}},
      {"volume_button", {{20, 20}, &knob, false, {}}},
      {"slider_track", {{12, 4}, &capsule, true, {0, 5, 0, 5}}},
      {"transparent_bar", {{1, 1}, [](cairo_t*, CGSize) {}, false, {}}},
      // The trim range control: 22 × 28 thumbs show the handle at their outer edge, the band between
      // them is 28 high with lines at top and bottom, the selected strip 9 high, the whole track 8.
      {"trim_slider", {{22, 28}, &trimHandle, true, {}}},
      // The current-position thumb: a bar in the middle of the 22-point thumb.
      {"trim_slider_current.png", {{22, 28}, [](cairo_t* cr, CGSize s) {
         roundedRect(cr, s.width / 2 - 1.5, 0, 3, s.height, 1.5);
         cairo_set_source_rgb(cr, 1, 1, 1);
         cairo_fill(cr);
       }, true, {}}},
      {"trim_slider_inner", {{12, 9}, [](cairo_t* cr, CGSize s) {
         cairo_rectangle(cr, 0, 0, s.width, s.height);
         cairo_set_source_rgb(cr, 1, 1, 1);
         cairo_fill(cr);
       }, true, {}}},
      {"trim_slider_middle", {{8, 28}, [](cairo_t* cr, CGSize s) {
         cairo_rectangle(cr, 0, 0, s.width, 3);
         cairo_rectangle(cr, 0, s.height - 3, s.width, 3);
         cairo_set_source_rgb(cr, 1, 1, 1);
         cairo_fill(cr);
       }, true, {}}},
      {"trim_slider_outer", {{12, 8}, [](cairo_t* cr, CGSize s) {
         roundedRect(cr, 0, 0, s.width, s.height, 2);
         cairo_set_source_rgba(cr, 1, 1, 1, 0.5);
         cairo_fill(cr);
       }, true, {}}},
      {"remove_pattern", {{74, 56}, [](cairo_t* cr, CGSize s) { patternTile(cr, s, 0xe872); }, true, {}}},
      {"trash_pattern", {{74, 56}, [](cairo_t* cr, CGSize s) { patternTile(cr, s, 0xe872); }, true, {}}},
      {"share_pattern", {{74, 56}, [](cairo_t* cr, CGSize s) { greyPatternTile(cr, s, 0xe80d); }, false, {}}},
      {"action_pattern", {{74, 56}, [](cairo_t* cr, CGSize s) { greyPatternTile(cr, s, 0xe5d3); }, false, {}}},  // more_horiz
      {"edit_pattern", {{74, 56}, [](cairo_t* cr, CGSize s) { greyPatternTile(cr, s, 0xe3c9); }, false, {}}},    // edit
  };
  return table;
}

const std::map<std::string, Picture>& pictures() {
  static const std::map<std::string, Picture> table = {
      {"AppIcon60x60", {{60, 60}, &InterfaceImages::drawLogo}},
      {"iTunesArtwork", {{512, 512}, &InterfaceImages::drawLogo}},
      {"logo", {{120, 120}, &InterfaceImages::drawLogo}},
      // The launch and lock screen's logo, above the name and the spinner or lock image.
      {"launch", {{120, 120}, &InterfaceImages::drawLogo}},
      // Bars draw their own colour under it: the picture is fully transparent.
      {"transparent_bar", {{1, 1}, [](cairo_t*, CGSize) {}}},
      {"default_cover", {{300, 300}, [](cairo_t* cr, CGSize s) { drawCover(cr, s, false); }}},
      {"video_cover", {{1920, 1080}, [](cairo_t* cr, CGSize s) { drawCover(cr, s, true); }}},
  };
  return table;
}

}  // namespace

void InterfaceImages::drawLogo(cairo_t* cr, CGSize size) {
  double side = std::min(size.width, size.height);
  cairo_save(cr);
  roundedRect(cr, 0, 0, side, side, side * 0.225);
  cairo_clip(cr);
  gradientBackground(cr, {side, side}, 1.0, 0.36, 0.30, 0.86, 0.15, 0.36);
  cairo_set_source_rgb(cr, 1, 1, 1);
  waveform(cr, side / 2, side / 2, side * 0.66, side * 0.5, 7);
  cairo_restore(cr);
}

std::shared_ptr<UIImage> InterfaceImages::imageNamed(const std::string& name) {
  if (auto it = symbols().find(name); it != symbols().end()) {
    Symbol s = it->second;
    double alpha = name == "large_stop_disabled" ? 0.35 : 1.0;
    auto image = UIImage::imageWithVectorDrawer(
        {s.points, s.points}, [s, alpha](cairo_t* cr, CGSize size) { drawGlyph(cr, s.glyph, size, alpha); });
    return image ? image->imageWithRenderingMode(UIImageRenderingMode::AlwaysTemplate) : nullptr;
  }
  if (auto it = shapes().find(name); it != shapes().end()) {
    const Shape& shape = it->second;
    auto draw = shape.draw;
    auto image = UIImage::imageWithVectorDrawer(shape.size, [draw](cairo_t* cr, CGSize s) { draw(cr, s); });
    if (!image) return nullptr;
    if (shape.tinted) image = image->imageWithRenderingMode(UIImageRenderingMode::AlwaysTemplate);
    if (shape.caps != UIEdgeInsetsZero) image = image->resizableImageWithCapInsets(shape.caps);
    return image;
  }
  if (auto it = pictures().find(name); it != pictures().end()) {
    auto draw = it->second.draw;
    // Large pictures keep a bitmap of 1× (they are photographs in use); small ones 3×.
    CGFloat scale = it->second.size.width > 600 ? 1 : 3;
    return UIImage::imageWithVectorDrawer(it->second.size, [draw](cairo_t* cr, CGSize s) { draw(cr, s); }, scale);
  }
  return nullptr;
}

std::vector<std::string> InterfaceImages::symbolNames() {
  std::vector<std::string> out;
  for (const auto& [name, s] : symbols()) out.push_back(name);
  return out;
}

std::vector<std::string> InterfaceImages::pictureNames() {
  std::vector<std::string> out;
  for (const auto& [name, s] : shapes()) out.push_back(name);
  for (const auto& [name, p] : pictures()) out.push_back(name);
  return out;
}

void InterfaceImages::install() { UIImage::setNamedImageSource(&InterfaceImages::imageNamed); }

std::vector<uint8_t> InterfaceImages::logoPng(int pixels) {
  auto image = UIImage::imageWithVectorDrawer({double(pixels), double(pixels)}, &InterfaceImages::drawLogo, 1);
  return image ? UIImagePNGRepresentation(image) : std::vector<uint8_t>{};
}
