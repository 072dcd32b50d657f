#pragma once
// A font value: a name, a point size and a weight. Metrics and text sizes come from the current
// TextMeasurer, so geometry is deterministic in tests and real (Pango) when drawing.
#include <string>

#include "platform/uikit/CGGeometry.h"

enum class UIFontWeight { Regular, Medium, Semibold, Bold, Light, Thin };

class UIFont {
 public:
  UIFont() = default;  // the system font at 17 points
  UIFont(std::string fontName, CGFloat pointSize, UIFontWeight weight = UIFontWeight::Regular,
         bool monospacedDigits = false);

  // The name the system font answers to; named fonts keep the name they were asked for.
  static constexpr const char* kSystemFontName = ".SystemFont";

  static UIFont systemFontOfSize(CGFloat size);
  static UIFont boldSystemFontOfSize(CGFloat size);
  static UIFont italicSystemFontOfSize(CGFloat size);
  static UIFont systemFontOfSize(CGFloat size, UIFontWeight weight);
  static UIFont monospacedDigitSystemFontOfSize(CGFloat size, UIFontWeight weight);
  // Any name is accepted; drawing falls back to a close installed face.
  static UIFont fontWithName(const std::string& name, CGFloat size);
  static CGFloat systemFontSize() { return 14; }
  static CGFloat labelFontSize() { return 17; }
  static CGFloat buttonFontSize() { return 18; }
  static CGFloat smallSystemFontSize() { return 12; }

  UIFont fontWithSize(CGFloat size) const;

  const std::string& fontName() const { return name_; }
  CGFloat pointSize() const { return size_; }
  UIFontWeight weight() const { return weight_; }
  bool isBold() const { return weight_ == UIFontWeight::Bold || weight_ == UIFontWeight::Semibold; }
  bool italic() const { return italic_; }
  bool monospacedDigits() const { return monospacedDigits_; }

  // Metrics from the current TextMeasurer.
  CGFloat lineHeight() const;
  CGFloat ascender() const;
  CGFloat descender() const;  // negative, below the baseline
  CGFloat capHeight() const;

  bool operator==(const UIFont&) const = default;

 private:
  std::string name_ = kSystemFontName;
  CGFloat size_ = 17;
  UIFontWeight weight_ = UIFontWeight::Regular;
  bool italic_ = false;
  bool monospacedDigits_ = false;
};
