/*
 * Builds immutable font values from a name, point size, weight, italic flag and digit style. Line
 * metrics are not stored. Each accessor asks the current TextMeasurer for this font's metrics on
 * every call.
 */
#include "platform/uikit/UIFont.h"

#include "platform/uikit/TextMeasurer.h"

UIFont::UIFont(std::string fontName, CGFloat pointSize, UIFontWeight weight, bool monospacedDigits)
    : name_(std::move(fontName)), size_(pointSize), weight_(weight), monospacedDigits_(monospacedDigits) {}

UIFont UIFont::systemFontOfSize(CGFloat size) { return UIFont(kSystemFontName, size); }
UIFont UIFont::boldSystemFontOfSize(CGFloat size) { return UIFont(kSystemFontName, size, UIFontWeight::Bold); }
UIFont UIFont::italicSystemFontOfSize(CGFloat size) {
  UIFont f(kSystemFontName, size);
  // Italic is not a constructor parameter, so it is set on the new value.
  f.italic_ = true;
  return f;
}
UIFont UIFont::systemFontOfSize(CGFloat size, UIFontWeight weight) { return UIFont(kSystemFontName, size, weight); }
UIFont UIFont::monospacedDigitSystemFontOfSize(CGFloat size, UIFontWeight weight) {
  return UIFont(kSystemFontName, size, weight, true);
}
UIFont UIFont::fontWithName(const std::string& name, CGFloat size) {
  // A "-Bold" style suffix in the name selects the bold weight, as font names do.
  UIFontWeight w = name.find("Bold") != std::string::npos ? UIFontWeight::Bold
                   : name.find("Medium") != std::string::npos ? UIFontWeight::Medium
                   : name.find("Light") != std::string::npos ? UIFontWeight::Light
                                                               : UIFontWeight::Regular;
  return UIFont(name, size, w);
}

UIFont UIFont::fontWithSize(CGFloat size) const {
  // The copy keeps the name, weight, italic flag and digit style; only the size changes.
  UIFont f = *this;
  f.size_ = size;
  return f;
}

// Each accessor queries the measurer anew, so the metrics follow whichever measurer is current at
// the time.
CGFloat UIFont::lineHeight() const { return TextMeasurer::current().metrics(*this).lineHeight; }
CGFloat UIFont::ascender() const { return TextMeasurer::current().metrics(*this).ascender; }
CGFloat UIFont::descender() const { return TextMeasurer::current().metrics(*this).descender; }
CGFloat UIFont::capHeight() const { return TextMeasurer::current().metrics(*this).capHeight; }
