#pragma once
// A colour value: RGBA components in 0...1, or a pattern made of an image. Colours compare by value
// (a pattern colour by its image's identity), which is what "the tint really changed" is decided by.
// A missing colour ("no colour") is std::optional<UIColor> without a value wherever it matters.
#include <memory>
#include <string>

#include "platform/uikit/CGGeometry.h"

class UIImage;

class UIColor {
 public:
  UIColor() = default;  // opaque black
  UIColor(CGFloat red, CGFloat green, CGFloat blue, CGFloat alpha);

  static UIColor colorWithRed(CGFloat red, CGFloat green, CGFloat blue, CGFloat alpha);
  static UIColor colorWithWhite(CGFloat white, CGFloat alpha);
  // Hue, saturation and brightness in 0...1.
  static UIColor colorWithHue(CGFloat hue, CGFloat saturation, CGFloat brightness, CGFloat alpha);
  // Fills with the image repeated from the origin; the components read as opaque black.
  static UIColor colorWithPatternImage(std::shared_ptr<UIImage> image);

  static UIColor blackColor() { return {0, 0, 0, 1}; }
  static UIColor darkGrayColor() { return {1.0 / 3, 1.0 / 3, 1.0 / 3, 1}; }
  static UIColor lightGrayColor() { return {2.0 / 3, 2.0 / 3, 2.0 / 3, 1}; }
  static UIColor whiteColor() { return {1, 1, 1, 1}; }
  static UIColor grayColor() { return {0.5, 0.5, 0.5, 1}; }
  static UIColor redColor() { return {1, 0, 0, 1}; }
  static UIColor greenColor() { return {0, 1, 0, 1}; }
  static UIColor blueColor() { return {0, 0, 1, 1}; }
  static UIColor cyanColor() { return {0, 1, 1, 1}; }
  static UIColor yellowColor() { return {1, 1, 0, 1}; }
  static UIColor magentaColor() { return {1, 0, 1, 1}; }
  static UIColor orangeColor() { return {1, 0.5, 0, 1}; }
  static UIColor purpleColor() { return {0.5, 0, 0.5, 1}; }
  static UIColor brownColor() { return {0.6, 0.4, 0.2, 1}; }
  static UIColor clearColor() { return {0, 0, 0, 0}; }
  // The toolkit's default tint (a blue) used when no view on the way to the window sets one.
  static UIColor systemBlueColor() { return {0, 122.0 / 255, 1, 1}; }

  UIColor colorWithAlphaComponent(CGFloat alpha) const;
  // Always succeeds for RGBA colours; false for a pattern colour (outputs untouched).
  bool getRed(CGFloat* red, CGFloat* green, CGFloat* blue, CGFloat* alpha) const;
  bool getWhite(CGFloat* white, CGFloat* alpha) const;
  bool getHue(CGFloat* hue, CGFloat* saturation, CGFloat* brightness, CGFloat* alpha) const;

  CGFloat red() const { return r_; }
  CGFloat green() const { return g_; }
  CGFloat blue() const { return b_; }
  CGFloat alpha() const { return a_; }
  const std::shared_ptr<UIImage>& patternImage() const { return pattern_; }

  // Component-wise equality within DBL_EPSILON; pattern colours are equal for the same image.
  bool isEqual(const UIColor& other) const;
  bool operator==(const UIColor& other) const { return isEqual(other); }

  // Make this the fill (or stroke, or both) colour of the current image context.
  void setFill() const;
  void setStroke() const;
  void set() const;

  // "r g b a" with three decimals, for logs and test messages.
  std::string description() const;

 private:
  CGFloat r_ = 0, g_ = 0, b_ = 0, a_ = 1;
  std::shared_ptr<UIImage> pattern_;
};
