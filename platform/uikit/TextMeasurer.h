#pragma once
// Measures text for layout. The process has one current measurer: by default a deterministic one
// (every character has a fixed advance), which tests keep; the drawing layer installs a Pango one.
//
// Main thread only, like every view.
#include <memory>
#include <string>

#include "platform/uikit/CGGeometry.h"
#include "platform/uikit/UIFont.h"

struct FontMetrics {
  CGFloat ascender = 0;   // above the baseline, positive
  CGFloat descender = 0;  // below the baseline, negative
  CGFloat lineHeight = 0;
  CGFloat capHeight = 0;
};

class TextMeasurer {
 public:
  virtual ~TextMeasurer() = default;

  virtual FontMetrics metrics(const UIFont& font) = 0;
  // The size of `text` laid out with `font`, wrapped at `maxWidth` (0 or less: no wrapping) and cut
  // to `maxLines` lines (0: no limit). Widths are not rounded.
  virtual CGSize sizeOfText(const std::string& text, const UIFont& font, CGFloat maxWidth = 0,
                            int maxLines = 0) = 0;

  static TextMeasurer& current();
  // Installs a measurer; null restores the deterministic one.
  static void setCurrent(std::shared_ptr<TextMeasurer> measurer);
};

// Every code point (a grapheme is not needed for layout tests) advances 0.5 × point size (0.55 for
// bold faces); a line is 1.2 × point size high (ascender 0.95, descender -0.25, cap height 0.7).
// Wrapping breaks at spaces when a word fits, else inside the word; "\n" always breaks.
class FixedAdvanceTextMeasurer : public TextMeasurer {
 public:
  FontMetrics metrics(const UIFont& font) override;
  CGSize sizeOfText(const std::string& text, const UIFont& font, CGFloat maxWidth = 0,
                    int maxLines = 0) override;
  static CGFloat advance(const UIFont& font);
};
