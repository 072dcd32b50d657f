/*
 * Builds a bar item whose custom view is a TooltipButton: the image factory makes a 20 by 44
 * button tagged 0, the title factory a 40 by 44 button tagged 1 with a 14-point font, and both
 * finish in commonInit. commonInit wires the touch-down action, makes the item the button's
 * delegate and subscribes to theme changes. Every colour change goes through themeDidChange, which
 * takes the tint from expectedButtonTint and copies it to the title and tip label. When the bar
 * re-tints the button, tintColorDidChange queues one re-apply on the main queue.
 */
#include "shell/BarButtonItem.h"

#include "library/UIAppearance.h"
#include "platform/foundation/RunLoop.h"
#include "platform/uikit/UIFont.h"
#include "platform/uikit/UILabel.h"
#include "shell/ThemeObserver.h"

std::shared_ptr<BarButtonItem> BarButtonItem::initWithImage(std::shared_ptr<UIImage> image, UIBarButtonItemStyle,
                                                            Action action) {
  auto button = std::make_shared<TooltipButton>(UIButtonTypeCustom, CGRectMake(0, 0, 20, 44));
  button->setTag(0);
  button->setImage(std::move(image), UIControlStateNormal);
  auto item = std::make_shared<BarButtonItem>();
  item->commonInit(std::move(button), std::move(action));
  return item;
}

std::shared_ptr<BarButtonItem> BarButtonItem::initWithTitle(const std::string& title, UIBarButtonItemStyle,
                                                            Action action) {
  auto button = std::make_shared<TooltipButton>(UIButtonTypeSystem, CGRectMake(0, 0, 40, 44));
  button->setTag(1);
  button->setTitle(title, UIControlStateNormal);
  button->titleLabel()->setFont(UIFont::systemFontOfSize(14));
  auto item = std::make_shared<BarButtonItem>();
  item->commonInit(std::move(button), std::move(action));
  return item;
}

void BarButtonItem::commonInit(std::shared_ptr<TooltipButton> button, Action action) {
  button_ = std::move(button);
  setCustomView(button_);
  setAction(action);
  // shared_from_this needs the item to be owned by a shared_ptr already, so commonInit can only
  // run after make_shared, as both factories do.
  auto self = std::static_pointer_cast<BarButtonItem>(shared_from_this());
  std::weak_ptr<BarButtonItem> weak = self;
  // The action runs as the finger lands, not when it lifts.
  button_->addTarget(std::weak_ptr<void>(self), [weak](UIControl&) {
    // The closure holds the item weakly, so the button does not keep it alive; a disabled item or
    // one without an action does nothing.
    auto item = weak.lock();
    if (item && item->isEnabled() && item->actionBlock()) item->actionBlock()(*item);
  }, UIControlEventTouchDown);
  // The aliasing constructor shares ownership with the item while pointing at its
  // TooltipButtonDelegate base.
  button_->setDelegate(std::shared_ptr<TooltipButtonDelegate>(self, static_cast<TooltipButtonDelegate*>(self.get())));
  themeObserver_ = observeThemeChanges(self, &BarButtonItem::themeDidChange);
  themeDidChange();
}

// The tag tells the kinds apart: selected gives the tint colour, a title button (tag 1) the light
// bar colour at 35% alpha, an image button (tag 0) the full light bar colour.
UIColor BarButtonItem::expectedButtonTint() const {
  const auto& appearance = UIAppearance::shared();
  if (selected_) return appearance.tintColor();
  if (button_->tag() == 1) return appearance.lightBarBackgroundColor().colorWithAlphaComponent(0.35);
  return appearance.lightBarBackgroundColor();
}

void BarButtonItem::themeDidChange() {
  ++themeApplications_;
  button_->setTintColor(expectedButtonTint());
  // The title copies the button's resulting tint, which is the pair tintColorDidChange compares
  // against.
  button_->titleLabel()->setTextColor(button_->tintColor());
  updateTipLabelTextColor();
}

void BarButtonItem::updateTipLabelTextColor() {
  if (!tipLabel_) return;
  const auto& appearance = UIAppearance::shared();
  tipLabel_->setTextColor(selected_ ? appearance.tintColor() : appearance.lightBarBackgroundColor());
}

void BarButtonItem::setSelected(bool selected) {
  if (selected == selected_) return;
  selected_ = selected;
  themeDidChange();
}

void BarButtonItem::setTip(const std::string& tip) {
  tip_ = tip;
  // An empty tip hides the label but keeps it for reuse; the label is made on the first non-empty
  // tip, sized to the button's bounds.
  if (tip.empty()) {
    if (tipLabel_) tipLabel_->setHidden(true);
    return;
  }
  if (!tipLabel_) {
    tipLabel_ = UILabel::create(button_->bounds());
    tipLabel_->setFont(UIFont::systemFontOfSize(6));
    tipLabel_->setBackgroundColor(UIColor::clearColor());
    tipLabel_->setTextAlignment(NSTextAlignment::Center);
    button_->addSubview(tipLabel_);
    updateTipLabelTextColor();
  }
  tipLabel_->setText(tip);
  tipLabel_->setHidden(false);
}

const std::string& BarButtonItem::title() const {
  // The text is kept in a mutable member so a reference can be returned from a const method.
  titleText_ = button_->titleLabel()->text();
  return titleText_;
}

void BarButtonItem::setTitle(const std::string& title) { button_->setTitle(title, UIControlStateNormal); }

void BarButtonItem::tintColorDidChange(TooltipButton& button, const UIColor&) {
  // Placing the button in a bar may give it another tint; put the item's colours back once, later.
  // A change to the very colours the item sets queues nothing, so re-applying cannot loop.
  if (reapplyQueued_) return;
  // Colours that already match mean the change came from the item itself, so nothing is queued.
  if (button.ownTintColor() == expectedButtonTint() && button.titleLabel()->textColor() == button.tintColor()) return;
  reapplyQueued_ = true;
  std::weak_ptr<BarButtonItem> weak = std::static_pointer_cast<BarButtonItem>(shared_from_this());
  dispatch_async_main([weak] {
    if (auto self = weak.lock()) {
      self->reapplyQueued_ = false;
      self->themeDidChange();
    }
  });
}
