/*
 * Implements a push button that stores its title, title colour, image and background image per
 * control state. Each setter updates a map and calls refresh, which resolves the current state's
 * values and pushes them into a label and an image view that are made lazily. Lookups try the
 * exact state and then the normal state. intrinsicContentSize and layoutSubviews both measure the
 * same title and image sizes, placing the two side by side inside the content insets. State and
 * tint changes only refresh after the subviews exist.
 */
#include "platform/uikit/UIButton.h"

#include <algorithm>
#include <cmath>

#include "platform/uikit/TextMeasurer.h"

UIButton::UIButton(UIButtonType type, CGRect frame) : UIControl(frame), type_(type) {
  // A button draws only its content, so it is never marked opaque.
  setOpaque(false);
}

std::shared_ptr<UIButton> UIButton::buttonWithType(UIButtonType type) {
  auto b = std::make_shared<UIButton>(type);
  // Refreshing at once creates the subviews and fills them from the (empty) state maps, so
  // titleLabel_ is non-null from here on.
  b->refresh();
  return b;
}

void UIButton::ensureSubviews() const {
  // Idempotent: the subviews are made once, on the first call.
  if (titleLabel_) return;
  // The const getters titleLabel() and imageView() can trigger creation, so the mutable members
  // are set and addSubview is reached through a non-const pointer.
  auto* self = const_cast<UIButton*>(this);
  titleLabel_ = UILabel::create();
  // Custom buttons use an 18-point system font; every other type uses 15 points.
  titleLabel_->setFont(UIFont::systemFontOfSize(type_ == UIButtonTypeCustom ? 18 : 15));
  titleLabel_->setTextAlignment(NSTextAlignment::Center);
  // Both subviews start hidden; refresh shows each one only when it has content.
  titleLabel_->setHidden(true);
  imageView_ = std::make_shared<UIImageView>();
  imageView_->setContentMode(UIViewContentMode::Center);
  imageView_->setHidden(true);
  // The image view is added before the label.
  self->addSubview(imageView_);
  self->addSubview(titleLabel_);
}

const std::shared_ptr<UILabel>& UIButton::titleLabel() const {
  ensureSubviews();
  return titleLabel_;
}

const std::shared_ptr<UIImageView>& UIButton::imageView() const {
  ensureSubviews();
  return imageView_;
}

void UIButton::setTitle(const std::optional<std::string>& title, unsigned state) {
  // Passing no title erases the state's entry, so that state falls back to the normal title.
  if (title)
    titles_[state] = *title;
  else
    titles_.erase(state);
  refresh();
}

// lookup tries the exact state and then the normal state only. Example: with titles for normal and
// selected, the combined highlighted|selected state gets the normal title, not the selected one.
std::optional<std::string> UIButton::titleForState(unsigned state) const { return lookup(titles_, state); }

void UIButton::setTitleColor(const std::optional<UIColor>& color, unsigned state) {
  if (color)
    titleColors_[state] = *color;
  else
    titleColors_.erase(state);
  refresh();
}

std::optional<UIColor> UIButton::titleColorForState(unsigned state) const {
  if (auto c = lookup(titleColors_, state)) return c;
  // When no colour is set for the state or for normal, a custom button defaults to white; other
  // types use the tint colour.
  if (type_ == UIButtonTypeCustom) return UIColor::whiteColor();
  // A disabled system button keeps its tint: the drawing layer shows the whole control at 35 %.
  return tintColor();
}

void UIButton::setImage(std::shared_ptr<UIImage> image, unsigned state) {
  if (image)
    images_[state] = std::move(image);
  else
    images_.erase(state);
  refresh();
}

// No stored image for the state or for normal gives null.
std::shared_ptr<UIImage> UIButton::imageForState(unsigned state) const { return lookup(images_, state).value_or(nullptr); }

void UIButton::setBackgroundImage(std::shared_ptr<UIImage> image, unsigned state) {
  if (image)
    backgroundImages_[state] = std::move(image);
  else
    backgroundImages_.erase(state);
  refresh();
}

std::shared_ptr<UIImage> UIButton::backgroundImageForState(unsigned state) const {
  return lookup(backgroundImages_, state).value_or(nullptr);
}

std::string UIButton::currentTitle() const { return titleForState(state()).value_or(""); }
UIColor UIButton::currentTitleColor() const { return *titleColorForState(state()); }
std::shared_ptr<UIImage> UIButton::currentImage() const { return imageForState(state()); }
std::shared_ptr<UIImage> UIButton::currentBackgroundImage() const { return backgroundImageForState(state()); }

void UIButton::setContentEdgeInsets(UIEdgeInsets i) {
  contentEdgeInsets_ = i;
  // Content insets change the button's natural size; title and image insets only move subviews, so
  // those setters just request layout.
  invalidateIntrinsicContentSize();
}
void UIButton::setTitleEdgeInsets(UIEdgeInsets i) {
  titleEdgeInsets_ = i;
  setNeedsLayout();
}
void UIButton::setImageEdgeInsets(UIEdgeInsets i) {
  imageEdgeInsets_ = i;
  setNeedsLayout();
}

void UIButton::stateDidChange() {
  // Before the subviews exist there is nothing to update; their first creation goes through
  // refresh, which reads the current state anyway.
  if (titleLabel_) refresh();
}

void UIButton::tintColorDidChange() {
  if (titleLabel_) refresh();
}

// Order matters: the subviews must exist before they are filled, and the size is invalidated after
// the new title and image are in place.
void UIButton::refresh() {
  ensureSubviews();
  std::string title = currentTitle();
  titleLabel_->setText(title);
  // An empty title hides the label, and titleSize then treats the title as taking no room.
  titleLabel_->setHidden(title.empty());
  titleLabel_->setTextColor(currentTitleColor());
  auto image = currentImage();
  // A system button shows a plain image in its tint, like a template.
  if (image && type_ != UIButtonTypeCustom && image->renderingMode() == UIImageRenderingMode::Automatic)
    image = image->imageWithRenderingMode(UIImageRenderingMode::AlwaysTemplate);
  imageView_->setImage(image);
  imageView_->setHidden(!image);
  invalidateIntrinsicContentSize();
  setNeedsLayout();
  setNeedsDisplay();
}

CGSize UIButton::titleSize() const {
  // Measures the label's text, so the size follows the current state once refresh has run.
  if (!titleLabel_ || titleLabel_->text().empty()) return CGSizeZero;
  return titleLabel_->intrinsicContentSize();
}

CGSize UIButton::imageSize() const {
  auto image = currentImage();
  return image ? image->size() : CGSizeZero;
}

CGSize UIButton::intrinsicContentSize() const {
  CGSize t = titleSize(), i = imageSize();
  // Width is the sum and height the larger of the two. Example: title 40x18 and image 20x20 give
  // 60x20 before insets.
  CGSize s{t.width + i.width, std::max(t.height, i.height)};
  // A system button with neither title nor image still gets a tappable size: 30 wide and one font
  // line high, rounded up. titleLabel() here also creates the subviews if needed.
  if (t.width == 0 && i.width == 0 && type_ != UIButtonTypeCustom)
    s = {30, std::ceil(titleLabel()->font().lineHeight())};  // an empty system button
  s.width += contentEdgeInsets_.left + contentEdgeInsets_.right;
  s.height += contentEdgeInsets_.top + contentEdgeInsets_.bottom;
  // A background image acts as a minimum size. Example: content 60x20 with a 44x44 background
  // gives 60x44.
  if (auto bg = currentBackgroundImage()) {
    s.width = std::max(s.width, bg->size().width);
    s.height = std::max(s.height, bg->size().height);
  }
  return s;
}

// The proposed size is ignored; the button always reports its natural size.
CGSize UIButton::sizeThatFits(CGSize) const { return intrinsicContentSize(); }

CGRect UIButton::contentRectForBounds(CGRect bounds) const { return UIEdgeInsetsInsetRect(bounds, contentEdgeInsets_); }

void UIButton::layoutSubviews() {
  ensureSubviews();
  CGRect content = contentRectForBounds(bounds());
  CGSize t = titleSize(), i = imageSize();
  // Title and image are positioned as one block of this width.
  CGFloat total = t.width + i.width;
  CGFloat x;
  switch (contentHorizontalAlignment()) {
    case UIControlContentHorizontalAlignment::Left:
    case UIControlContentHorizontalAlignment::Leading: x = content.origin.x; break;
    case UIControlContentHorizontalAlignment::Right:
    case UIControlContentHorizontalAlignment::Trailing: x = CGRectGetMaxX(content) - total; break;
    // Centred by default. Example: content x 0, width 100 and a block of 60 give x = 20.
    default: x = content.origin.x + (content.size.width - total) / 2;
  }
  // Each subview is aligned vertically on its own height, so a shorter title is centred against a
  // taller image.
  auto y = [&](CGFloat h) {
    switch (contentVerticalAlignment()) {
      case UIControlContentVerticalAlignment::Top: return content.origin.y;
      case UIControlContentVerticalAlignment::Bottom: return CGRectGetMaxY(content) - h;
      default: return content.origin.y + (content.size.height - h) / 2;
    }
  };
  // The image sits at x and the title directly after it; each item's edge insets shrink only its
  // own frame and do not move the other item.
  imageView_->setFrame(UIEdgeInsetsInsetRect({{x, y(i.height)}, i}, imageEdgeInsets_));
  titleLabel_->setFrame(UIEdgeInsetsInsetRect({{x + i.width, y(t.height)}, t}, titleEdgeInsets_));
}
