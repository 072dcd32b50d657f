#pragma once
// A layer that draws one string in a font and colour, aligned in its bounds (the drawing layer
// lays it out with Pango). The foreground colour is animatable.
//
// Main thread only.
#include <string>

#include "platform/uikit/CALayer.h"
#include "platform/uikit/UIFont.h"

inline const std::string kCAAlignmentNatural = "natural";
inline const std::string kCAAlignmentLeft = "left";
inline const std::string kCAAlignmentRight = "right";
inline const std::string kCAAlignmentCenter = "center";
inline const std::string kCATruncationNone = "none";
inline const std::string kCATruncationEnd = "end";

class CATextLayer : public CALayer {
 public:
  static std::shared_ptr<CATextLayer> layer() { return std::make_shared<CATextLayer>(); }

  const std::string& string() const { return string_; }
  void setString(const std::string& s) { assign(string_, s); }
  // The font's name and size (the point size of the font itself is not used).
  const UIFont& font() const { return font_; }
  void setFont(const UIFont& f) { assign(font_, f); }
  CGFloat fontSize() const { return fontSize_; }
  void setFontSize(CGFloat s) { assign(fontSize_, s); }
  const UIColor& foregroundColor() const { return foregroundColor_; }
  void setForegroundColor(const UIColor& c) { assign(foregroundColor_, c); }
  const std::string& alignmentMode() const { return alignment_; }
  void setAlignmentMode(const std::string& a) { assign(alignment_, a); }
  bool isWrapped() const { return wrapped_; }
  void setWrapped(bool w) { assign(wrapped_, w); }
  const std::string& truncationMode() const { return truncation_; }
  void setTruncationMode(const std::string& t) { assign(truncation_, t); }

  std::optional<CAValue> valueForKeyPath(const std::string& keyPath) const override;
  bool setValueForKeyPath(const std::string& keyPath, const CAValue& value) override;
  std::shared_ptr<CALayer> clone() const override { return std::make_shared<CATextLayer>(*this); }

 private:
  std::string string_;
  UIFont font_;
  CGFloat fontSize_ = 36;
  UIColor foregroundColor_ = UIColor::whiteColor();
  std::string alignment_ = kCAAlignmentNatural;
  bool wrapped_ = false;
  std::string truncation_ = kCATruncationNone;
};
