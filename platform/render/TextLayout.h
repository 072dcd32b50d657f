#pragma once
// Text through Pango on Cairo: the UI font (Inter, falling back to DejaVu Sans), layouts for a
// UIFont, drawing a text block into a rectangle, and the Pango-backed TextMeasurer the window
// and snapshots install so that layout agrees with what is drawn.
//
// Main thread only (one shared Pango context).
#include <memory>
#include <string>

#include "platform/uikit/TextMeasurer.h"
#include "platform/uikit/UIColor.h"
#include "platform/uikit/UILabel.h"

typedef struct _cairo cairo_t;
typedef struct _PangoLayout PangoLayout;

struct TextStyle {
  UIFont font;
  UIColor color;
  NSTextAlignment alignment = NSTextAlignment::Left;
  NSLineBreakMode lineBreakMode = NSLineBreakMode::ByTruncatingTail;
  int numberOfLines = 1;  // 0: as many as fit
  bool centerVertically = true;
};

class TextLayout {
 public:
  // Families tried in order for the system font.
  static constexpr const char* kUIFontFamilies = "Inter, DejaVu Sans";
  static constexpr const char* kIconFontFamily = "Material Icons";

  // A layout of `text` in `font` on the shared context, wrapped/cut for `width` (0: no limit);
  // the caller unrefs it (g_object_unref).
  static PangoLayout* create(const std::string& text, const UIFont& font, CGFloat width, int numberOfLines,
                             NSLineBreakMode mode);
  // Draws `text` inside `rect`; lines that do not fit are cut with "…" per the line break mode.
  static void draw(cairo_t* cr, const std::string& text, const TextStyle& style, CGRect rect);
  // The size of a layout in points (logical extents).
  static CGSize sizeOf(PangoLayout* layout);
  // Whether the Inter face is installed (else text falls back to DejaVu Sans).
  static bool uiFontInstalled();
};

class PangoTextMeasurer : public TextMeasurer {
 public:
  FontMetrics metrics(const UIFont& font) override;
  CGSize sizeOfText(const std::string& text, const UIFont& font, CGFloat maxWidth = 0, int maxLines = 0) override;
};
