/*
 * Turns text plus UIFont settings into Pango layouts, draws them with Cairo and measures them. All
 * of this runs on one shared Pango context that lays out in points with unhinted metrics. A font
 * becomes a cached PangoFontDescription whose family, weight and slant are read from the font's
 * name as well as its fields. TextLayout::draw keeps whole layouts keyed by LayoutKey and reuses
 * them across frames, PangoTextMeasurer::sizeOfText keeps only the measured sizes, and metrics
 * keeps per-font vertical metrics. The layout and size caches are emptied whole when they reach
 * their limits.
 */
#include "platform/render/TextLayout.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <unordered_map>
#include <utility>

#include "platform/foundation/NSLog.h"

namespace {

// Built once, on first use; every layout and metrics query goes through this context, so the font
// options set here apply to all of them.
PangoContext* sharedContext() {
  static PangoContext* context = [] {
    PangoFontMap* map = pango_cairo_font_map_get_default();
    PangoContext* c = pango_font_map_create_context(map);
    // Layout in points, unhinted metrics: sizes do not depend on the scale the text is drawn at.
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    pango_cairo_context_set_font_options(c, options);
    cairo_font_options_destroy(options);
    // At 72 dpi a point equals one Cairo user unit, so layouts come out in points and drawing
    // scale is left to the Cairo transform.
    pango_cairo_context_set_resolution(c, 72);
    // This runs only while the context is first built, so the warning is logged at most once.
    if (!TextLayout::uiFontInstalled()) NSLog("TextLayout: the Inter font is not installed; text uses DejaVu Sans");
    return c;
  }();
  return context;
}

std::string lower(std::string s) {
  // The cast to unsigned char keeps tolower defined for bytes above 127, such as those of UTF-8
  // text.
  for (auto& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return s;
}

PangoWeight pangoWeight(const UIFont& font) {
  // Named fonts carry their weight in the name ("Helvetica-Light", "Avenir-Heavy").
  UIFontWeight w = font.weight();
  // The system font keeps its own weight field; for named fonts the order of tests matters:
  // "avenir-semibold" also contains "bold" but is caught as Semibold first, and "ultralight" is
  // tested before "light". A name that matches nothing keeps the font's weight field.
  if (font.fontName() != UIFont::kSystemFontName) {
    std::string n = lower(font.fontName());
    if (n.find("ultralight") != std::string::npos || n.find("thin") != std::string::npos) w = UIFontWeight::Thin;
    else if (n.find("light") != std::string::npos) w = UIFontWeight::Light;
    else if (n.find("semibold") != std::string::npos || n.find("demi") != std::string::npos) w = UIFontWeight::Semibold;
    else if (n.find("bold") != std::string::npos || n.find("heavy") != std::string::npos || n.find("black") != std::string::npos)
      w = UIFontWeight::Bold;
    else if (n.find("medium") != std::string::npos) w = UIFontWeight::Medium;
  }
  switch (w) {
    case UIFontWeight::Thin: return PANGO_WEIGHT_THIN;
    case UIFontWeight::Light: return PANGO_WEIGHT_LIGHT;
    case UIFontWeight::Regular: return PANGO_WEIGHT_NORMAL;
    case UIFontWeight::Medium: return PANGO_WEIGHT_MEDIUM;
    case UIFontWeight::Semibold: return PANGO_WEIGHT_SEMIBOLD;
    case UIFontWeight::Bold: return PANGO_WEIGHT_BOLD;
  }
  // Reached only for a weight value outside the cases above.
  return PANGO_WEIGHT_NORMAL;
}

// Descriptions are cached per font: making one parses a family list.
PangoFontDescription* description(const UIFont& font) {
  // Entries are never removed; the key covers the weight and italic fields as well as the name and
  // size.
  static std::map<std::tuple<std::string, double, int, bool>, PangoFontDescription*> cache;
  auto key = std::make_tuple(font.fontName(), font.pointSize(), int(font.weight()), font.italic());
  if (auto it = cache.find(key); it != cache.end()) return it->second;
  PangoFontDescription* d = pango_font_description_new();
  std::string n = lower(font.fontName());
  // Names containing courier, mono or menlo get the monospace family; all others get the UI family
  // list.
  bool mono = n.find("courier") != std::string::npos || n.find("mono") != std::string::npos || n.find("menlo") != std::string::npos;
  pango_font_description_set_family(d, mono ? "DejaVu Sans Mono" : TextLayout::kUIFontFamilies);
  pango_font_description_set_weight(d, pangoWeight(font));
  bool italic = font.italic() || n.find("italic") != std::string::npos || n.find("oblique") != std::string::npos;
  pango_font_description_set_style(d, italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  // The size is at least 1 point, so a zero or negative point size still gives a usable
  // description; 17 pt is set as 17 * PANGO_SCALE.
  pango_font_description_set_absolute_size(d, std::max(1.0, font.pointSize()) * PANGO_SCALE);
  cache.emplace(key, d);
  return d;
}

// Only the truncating modes ellipsize here; draw adds end ellipsis for single lines in the other
// modes.
PangoEllipsizeMode ellipsize(NSLineBreakMode mode) {
  switch (mode) {
    case NSLineBreakMode::ByTruncatingHead: return PANGO_ELLIPSIZE_START;
    case NSLineBreakMode::ByTruncatingMiddle: return PANGO_ELLIPSIZE_MIDDLE;
    case NSLineBreakMode::ByTruncatingTail: return PANGO_ELLIPSIZE_END;
    default: return PANGO_ELLIPSIZE_NONE;
  }
}

// A text with everything its Pango layout depends on, as the key of the caches below.
struct LayoutKey {
  std::string text;
  UIFont font;
  double width;
  int lines;  // the layout's height setting: -N lines, else a height in Pango units
  // Measuring keys use -1 here, so they never equal a key built by draw, whose mode is a real
  // NSLineBreakMode.
  int mode;   // NSLineBreakMode, or -1 for measuring
  int alignment;

  bool operator==(const LayoutKey&) const = default;
};

// Combines the fields with a golden-ratio constant and shifts; weight goes in the low bits, italic
// at bit 4, monospaced digits at bit 5, and mode + 1 turns the measuring value -1 into 0.
struct LayoutKeyHash {
  size_t operator()(const LayoutKey& k) const {
    size_t h = std::hash<std::string>()(k.text);
    auto mix = [&h](size_t v) { h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2); };
    mix(std::hash<std::string>()(k.font.fontName()));
    mix(std::hash<double>()(k.font.pointSize()));
    mix(size_t(k.font.weight()) | size_t(k.font.italic()) << 4 | size_t(k.font.monospacedDigits()) << 5);
    mix(std::hash<double>()(k.width));
    mix(size_t(k.lines) * 31 + size_t(k.mode + 1) * 7 + size_t(k.alignment));
    return h;
  }
};

// Shaping text is the dear part of drawing and measuring it, and a screen shows and asks about the
// same texts frame after frame: measured sizes and laid-out paragraphs are kept. The caches start
// over when they are full rather than tracking use; what a screen shows refills them at once.
constexpr size_t kMaxCachedSizes = 16384;
constexpr size_t kMaxCachedLayouts = 2048;

std::unordered_map<LayoutKey, CGSize, LayoutKeyHash>& sizeCache() {
  static std::unordered_map<LayoutKey, CGSize, LayoutKeyHash> cache;
  return cache;
}

// Owns one reference to its layout and releases it on destruction; a move nulls the source so only
// the map's entry unrefs, and move assignment is deleted, so entries are only built in place.
struct LayoutRef {
  PangoLayout* layout = nullptr;
  LayoutRef() = default;
  explicit LayoutRef(PangoLayout* l) : layout(l) {}
  LayoutRef(LayoutRef&& o) noexcept : layout(std::exchange(o.layout, nullptr)) {}
  LayoutRef& operator=(LayoutRef&&) = delete;
  ~LayoutRef() {
    if (layout) g_object_unref(layout);
  }
};

std::unordered_map<LayoutKey, LayoutRef, LayoutKeyHash>& layoutCache() {
  static auto* cache = new std::unordered_map<LayoutKey, LayoutRef, LayoutKeyHash>();  // outlives exit-time users
  return *cache;
}

}  // namespace

// The caller owns the returned layout: draw hands it to LayoutRef, and sizeOfText unrefs it
// itself. A width of zero or less leaves it unwrapped and unellipsized and ignores numberOfLines.
PangoLayout* TextLayout::create(const std::string& text, const UIFont& font, CGFloat width, int numberOfLines,
                                NSLineBreakMode mode) {
  PangoLayout* layout = pango_layout_new(sharedContext());
  pango_layout_set_font_description(layout, description(font));
  if (font.monospacedDigits()) {
    PangoAttrList* attrs = pango_attr_list_new();
    // The OpenType tnum feature gives every digit the same advance, so changing numbers do not
    // shift the text.
    pango_attr_list_insert(attrs, pango_attr_font_features_new("tnum"));
    pango_layout_set_attributes(layout, attrs);
    pango_attr_list_unref(attrs);
  }
  pango_layout_set_text(layout, text.c_str(), static_cast<int>(text.size()));
  if (width > 0) {
    // Width is in Pango units: 200 points becomes 200 * PANGO_SCALE.
    pango_layout_set_width(layout, static_cast<int>(width * PANGO_SCALE));
    // Character wrapping breaks anywhere; every other mode breaks at words and only falls back to
    // characters when a word is wider than the line.
    pango_layout_set_wrap(layout, mode == NSLineBreakMode::ByCharWrapping ? PANGO_WRAP_CHAR : PANGO_WRAP_WORD_CHAR);
    pango_layout_set_ellipsize(layout, ellipsize(mode));
    // A negative height limits the number of lines; the last one is ellipsized.
    if (numberOfLines > 0) pango_layout_set_height(layout, -numberOfLines);
  }
  return layout;
}

CGSize TextLayout::sizeOf(PangoLayout* layout) {
  PangoRectangle logical;
  // Logical extents include line spacing rather than just the ink, converted from Pango units back
  // to points.
  pango_layout_get_extents(layout, nullptr, &logical);
  return {double(logical.width) / PANGO_SCALE, double(logical.height) / PANGO_SCALE};
}

void TextLayout::draw(cairo_t* cr, const std::string& text, const TextStyle& style, CGRect rect) {
  if (text.empty() || rect.size.width <= 0) return;
  NSLineBreakMode mode = style.lineBreakMode;
  // The same height value that is applied to the layout goes into the key: 1 line gives -1, 3
  // lines give -3, and 0 lines in a 40-point-high rect give 40 * PANGO_SCALE.
  int height = style.numberOfLines == 1                            ? -1
               : style.numberOfLines == 0 && rect.size.height > 0 ? static_cast<int>(rect.size.height * PANGO_SCALE)
                                                                   : -style.numberOfLines;
  LayoutKey key{text, style.font, rect.size.width, height, int(mode), int(style.alignment)};
  auto& cache = layoutCache();
  auto found = cache.find(key);
  if (found == cache.end()) {
    // A single line never wraps: only the width cut applies.
    PangoLayout* layout = create(text, style.font, rect.size.width, style.numberOfLines, mode);
    // One-line text in clipping or wrapping modes still gets an ellipsis at the end instead of
    // running past the width.
    if (style.numberOfLines == 1) {
      pango_layout_set_height(layout, -1);
      if (mode == NSLineBreakMode::ByClipping || mode == NSLineBreakMode::ByWordWrapping ||
          mode == NSLineBreakMode::ByCharWrapping)
        pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
    } else if (style.numberOfLines == 0 && rect.size.height > 0) {
      // create sets no height for 0 lines, so here the rect's height decides how many lines are
      // kept.
      pango_layout_set_height(layout, static_cast<int>(rect.size.height * PANGO_SCALE));
    }
    PangoAlignment align = PANGO_ALIGN_LEFT;
    if (style.alignment == NSTextAlignment::Center) align = PANGO_ALIGN_CENTER;
    if (style.alignment == NSTextAlignment::Right) align = PANGO_ALIGN_RIGHT;
    pango_layout_set_alignment(layout, align);
    pango_layout_set_justify(layout, style.alignment == NSTextAlignment::Justified);
    // Clearing destroys every LayoutRef and so unrefs each cached layout; the new one is then
    // inserted into the emptied map.
    if (cache.size() >= kMaxCachedLayouts) cache.clear();
    found = cache.emplace(std::move(key), LayoutRef(layout)).first;
  }
  PangoLayout* layout = found->second.layout;
  CGSize size = sizeOf(layout);
  double y = rect.origin.y;
  // For a 44-point rect and 20-point-tall text, y moves down by 12; text taller than the rect gets
  // a negative offset and starts above the rect.
  if (style.centerVertically) y += (rect.size.height - size.height) / 2;
  // Saving and restoring keeps the source colour and current point set here from reaching the
  // caller's later drawing.
  cairo_save(cr);
  cairo_set_source_rgba(cr, style.color.red(), style.color.green(), style.color.blue(), style.color.alpha());
  cairo_move_to(cr, rect.origin.x, y);
  pango_cairo_show_layout(cr, layout);
  cairo_restore(cr);
}

bool TextLayout::uiFontInstalled() {
  static PangoContext* probe = pango_font_map_create_context(pango_cairo_font_map_get_default());
  PangoFontDescription* d = pango_font_description_from_string("Inter 12");
  // The font map can return another family when Inter is missing, so the check compares the family
  // that was actually loaded.
  PangoFont* f = pango_font_map_load_font(pango_cairo_font_map_get_default(), probe, d);
  bool inter = false;
  if (f) {
    PangoFontDescription* got = pango_font_describe(f);
    inter = std::string(pango_font_description_get_family(got)) == "Inter";
    pango_font_description_free(got);
    g_object_unref(f);
  }
  pango_font_description_free(d);
  return inter;
}

FontMetrics PangoTextMeasurer::metrics(const UIFont& font) {
  static std::unordered_map<LayoutKey, FontMetrics, LayoutKeyHash> cache;
  // Metrics depend on the font alone, so the key has empty text and zero width; this cache has no
  // size limit.
  LayoutKey key{"", font, 0, 0, -1, 0};
  if (auto it = cache.find(key); it != cache.end()) return it->second;
  PangoFontMetrics* m = pango_context_get_metrics(sharedContext(), description(font), nullptr);
  FontMetrics out;
  out.ascender = double(pango_font_metrics_get_ascent(m)) / PANGO_SCALE;
  out.descender = -double(pango_font_metrics_get_descent(m)) / PANGO_SCALE;
  int height = pango_font_metrics_get_height(m);
  // When Pango reports no line height, ascent plus descent is used; the descender is stored as a
  // negative number.
  out.lineHeight = height > 0 ? double(height) / PANGO_SCALE : out.ascender - out.descender;
  // The cap height is an estimate: an ascender of 16 gives 11.52.
  out.capHeight = out.ascender * 0.72;
  pango_font_metrics_unref(m);
  cache.emplace(std::move(key), out);
  return out;
}

CGSize PangoTextMeasurer::sizeOfText(const std::string& text, const UIFont& font, CGFloat maxWidth, int maxLines) {
  if (text.empty()) return {0, 0};
  // Any width of zero or less is stored as 0, so every unbounded measurement of the same text
  // shares one entry.
  LayoutKey key{text, font, maxWidth > 0 ? maxWidth : 0, maxLines, -1, 0};
  auto& cache = sizeCache();
  if (auto it = cache.find(key); it != cache.end()) return it->second;
  PangoLayout* layout = TextLayout::create(text, font, maxWidth, maxLines, NSLineBreakMode::ByWordWrapping);
  // Ellipsizing is turned on only when both limits are positive, so the negative height that
  // create set stops the layout at maxLines lines.
  if (maxLines > 0 && maxWidth > 0) pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
  CGSize s = TextLayout::sizeOf(layout);
  g_object_unref(layout);
  if (cache.size() >= kMaxCachedSizes) cache.clear();
  cache.emplace(std::move(key), s);
  return s;
}
