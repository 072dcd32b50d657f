#pragma once
// A read-only text: its natural size is measured through the current TextMeasurer.
//
// Main thread only.
#include <optional>
#include <string>

#include "platform/uikit/UIFont.h"
#include "platform/uikit/UIView.h"

enum class NSTextAlignment { Left, Center, Right, Justified, Natural };
enum class NSLineBreakMode { ByWordWrapping, ByCharWrapping, ByClipping, ByTruncatingHead, ByTruncatingTail, ByTruncatingMiddle };

class UILabel : public UIView {
 public:
  explicit UILabel(CGRect frame = CGRectZero);
  static std::shared_ptr<UILabel> create(CGRect frame = CGRectZero) { return std::make_shared<UILabel>(frame); }

  const std::string& text() const { return text_; }
  void setText(const std::string& text);
  const UIFont& font() const { return font_; }
  void setFont(const UIFont& font);
  const UIColor& textColor() const { return textColor_; }
  void setTextColor(const UIColor& color);
  const std::optional<UIColor>& highlightedTextColor() const { return highlightedTextColor_; }
  void setHighlightedTextColor(std::optional<UIColor> color) { highlightedTextColor_ = std::move(color); }
  NSTextAlignment textAlignment() const { return alignment_; }
  void setTextAlignment(NSTextAlignment a);
  // 0: as many lines as the text needs.
  NSInteger numberOfLines() const { return numberOfLines_; }
  void setNumberOfLines(NSInteger n);
  NSLineBreakMode lineBreakMode() const { return lineBreakMode_; }
  void setLineBreakMode(NSLineBreakMode m);
  bool adjustsFontSizeToFitWidth() const { return adjustsFontSize_; }
  void setAdjustsFontSizeToFitWidth(bool a) { adjustsFontSize_ = a; }
  CGFloat minimumScaleFactor() const { return minimumScaleFactor_; }
  void setMinimumScaleFactor(CGFloat f) { minimumScaleFactor_ = f; }
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool e);
  bool isHighlighted() const { return highlighted_; }
  void setHighlighted(bool h);
  // The wrapping width for the natural size of a multi-line label (0: no wrapping).
  CGFloat preferredMaxLayoutWidth() const { return preferredMaxLayoutWidth_; }
  void setPreferredMaxLayoutWidth(CGFloat w);

  // The text's measured size, rounded up to whole points; (0, 0) without text.
  CGSize intrinsicContentSize() const override;
  // Wraps at size.width when the label may use more than one line.
  CGSize sizeThatFits(CGSize size) const override;
  // The font actually shown: with adjustsFontSizeToFitWidth, scaled down (not below the minimum
  // scale factor) until a one-line text fits the bounds width.
  UIFont displayedFont() const;

 private:
  CGSize measure(CGFloat maxWidth) const;
  std::string text_;
  UIFont font_ = UIFont::systemFontOfSize(17);
  UIColor textColor_ = UIColor::blackColor();
  std::optional<UIColor> highlightedTextColor_;
  NSTextAlignment alignment_ = NSTextAlignment::Natural;
  NSInteger numberOfLines_ = 1;
  NSLineBreakMode lineBreakMode_ = NSLineBreakMode::ByTruncatingTail;
  bool adjustsFontSize_ = false;
  CGFloat minimumScaleFactor_ = 0;
  bool enabled_ = true;
  bool highlighted_ = false;
  CGFloat preferredMaxLayoutWidth_ = 0;
};
