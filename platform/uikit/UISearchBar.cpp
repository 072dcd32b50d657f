/*
 * Builds a search bar around a UITextField that is made once, and passes the field's delegate
 * calls and edits on to the bar's own delegate. searchTextField creates the field, makes a
 * FieldRelay its delegate, adds an EditingChanged target that reports textDidChange, and adds the
 * field as a subview. The relay and the action closures hold the bar only weakly, so they do
 * nothing once the bar is gone. layoutSubviews makes the Cancel button the first time it is shown,
 * sizes it to its title and gives the field the remaining width.
 */
#include "platform/uikit/UISearchBar.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/NSLocalizedString.h"
#include "platform/uikit/TextMeasurer.h"
#include "platform/uikit/UIButton.h"

// Turns the field's delegate calls into the bar's. Owned by the bar; knows it weakly.
class UISearchBar::FieldRelay : public UITextFieldDelegate {
 public:
  explicit FieldRelay(std::weak_ptr<UISearchBar> bar) : bar_(std::move(bar)) {}
  bool textFieldShouldBeginEditing(UITextField&) override {
    auto b = bar_.lock();
    auto d = b ? b->delegate() : nullptr;
    // With no bar or no delegate left, the field may go ahead; otherwise the bar's delegate
    // decides.
    return !d || d->searchBarShouldBeginEditing(*b);
  }
  void textFieldDidBeginEditing(UITextField&) override {
    if (auto b = bar_.lock(); b && b->delegate()) b->delegate()->searchBarTextDidBeginEditing(*b);
  }
  bool textFieldShouldEndEditing(UITextField&) override {
    auto b = bar_.lock();
    auto d = b ? b->delegate() : nullptr;
    return !d || d->searchBarShouldEndEditing(*b);
  }
  void textFieldDidEndEditing(UITextField&) override {
    if (auto b = bar_.lock(); b && b->delegate()) b->delegate()->searchBarTextDidEndEditing(*b);
  }
  bool shouldChangeCharactersInRange(UITextField&, NSRange range, const std::string& text) override {
    auto b = bar_.lock();
    auto d = b ? b->delegate() : nullptr;
    return !d || d->shouldChangeTextInRange(*b, range, text);
  }
  bool textFieldShouldReturn(UITextField&) override {
    if (auto b = bar_.lock(); b && b->delegate()) b->delegate()->searchBarSearchButtonClicked(*b);
    // Returns true even when no bar or delegate is left to hear the search button.
    return true;
  }

 private:
  std::weak_ptr<UISearchBar> bar_;
};

UISearchBar::UISearchBar(CGRect frame) : UIView(frame) {}

std::shared_ptr<UISearchBar> UISearchBar::create(CGRect frame) {
  auto bar = std::make_shared<UISearchBar>(frame);
  // Makes the field now, while a shared_ptr owns the bar, because searchTextField calls
  // shared_from_this and that call needs such an owner.
  bar->searchTextField();
  return bar;
}

const std::shared_ptr<UITextField>& UISearchBar::searchTextField() {
  // Later calls return the same field, so the relay, the target and the subview are set up only
  // once.
  if (field_) return field_;
  field_ = UITextField::create();
  field_->setBorderStyle(UITextBorderStyle::RoundedRect);
  field_->setReturnKeyType(UIReturnKeyType::Search);
  relay_ = std::make_shared<FieldRelay>(std::static_pointer_cast<UISearchBar>(shared_from_this()));
  field_->setDelegate(relay_);
  // Typing reports the new text to the bar's delegate.
  std::weak_ptr<UISearchBar> weak = std::static_pointer_cast<UISearchBar>(shared_from_this());
  // The closure captures the bar weakly, as the relay does, and looks up the delegate at the
  // moment of each edit.
  field_->addTarget(std::weak_ptr<void>{}, [weak](UIControl&) {
    auto b = weak.lock();
    if (b && b->delegate()) b->delegate()->textDidChange(*b, b->text());
  }, UIControlEventEditingChanged);
  addSubview(field_);
  setNeedsLayout();
  return field_;
}

// Before the field exists, the text and placeholder getters return empty strings, while the
// setters create the field.
std::string UISearchBar::text() const { return field_ ? field_->text() : std::string(); }
void UISearchBar::setText(const std::string& text) { searchTextField()->setText(text); }
std::string UISearchBar::placeholder() const { return field_ ? field_->placeholder() : std::string(); }
void UISearchBar::setPlaceholder(const std::string& p) { searchTextField()->setPlaceholder(p); }

void UISearchBar::setShowsCancelButton(bool s) {
  showsCancelButton_ = s;
  setNeedsLayout();
}
// The animated flag is ignored.
void UISearchBar::setShowsCancelButton(bool s, bool) { setShowsCancelButton(s); }

void UISearchBar::setBarTintColor(std::optional<UIColor> c) {
  barTintColor_ = std::move(c);
  setNeedsDisplay();
}

bool UISearchBar::typeText(const std::string& text) {
  auto& f = searchTextField();
  // Editing has to start first: if the field refuses to become first responder, nothing is typed
  // and the call returns false.
  if (!f->isEditing() && !f->becomeFirstResponder()) return false;
  return f->typeText(text);
}

void UISearchBar::clickSearchButton() {
  auto& f = searchTextField();
  // While the field is being edited, it handles the return press itself; otherwise the delegate is
  // told about the search button directly.
  if (f->isEditing())
    f->pressReturn();
  else if (auto d = delegate())
    d->searchBarSearchButtonClicked(*this);
}

void UISearchBar::clickCancelButton() {
  if (auto d = delegate()) d->searchBarCancelButtonClicked(*this);
}

void UISearchBar::layoutSubviews() {
  // There is nothing to place until the field has been made.
  if (!field_) return;
  CGRect b = bounds();
  CGFloat cancel = 0;
  // The button is made once, on the first layout that shows it; after that it is only hidden or
  // shown.
  if (showsCancelButton_ && !cancelButton_) {
    cancelButton_ = UIButton::buttonWithType(UIButtonTypeSystem);
    cancelButton_->setTitle(NSLocalizedString("Cancel"), UIControlStateNormal);
    std::weak_ptr<UISearchBar> weak = std::static_pointer_cast<UISearchBar>(shared_from_this());
    cancelButton_->addTarget(std::weak_ptr<void>{}, [weak](UIControl&) {
      if (auto bar = weak.lock()) bar->clickCancelButton();
    }, UIControlEventTouchUpInside);
    addSubview(cancelButton_);
  }
  if (cancelButton_) {
    cancelButton_->setHidden(!showsCancelButton_);
    if (showsCancelButton_) {
      // As wide as its title, with the bar's 8-point margin on either side.
      auto font = cancelButton_->titleLabel() ? cancelButton_->titleLabel()->font() : UIFont::systemFontOfSize(17);
      // Rounded up to whole points: a 51.3-point title gives 52, a frame from maxX−60 to maxX−8,
      // and a cancel width of 60.
      CGFloat title = std::ceil(TextMeasurer::current().sizeOfText(cancelButton_->currentTitle(), font).width);
      cancelButton_->setFrame({{CGRectGetMaxX(b) - 8 - title, b.origin.y}, {title, b.size.height}});
      cancelButton_->layoutIfNeeded();
      cancel = title + 8;
    }
  }
  // Inset 8 on the leading side and 10 at the top and bottom, and 8 plus the Cancel width on the
  // trailing side; for example, a 320 × 56 bar with a cancel width of 60 gives a 244 × 36 field at
  // (8, 10), with both sizes clamped at 0.
  field_->setFrame({{b.origin.x + 8, b.origin.y + 10}, {std::max(0.0, b.size.width - 16 - cancel), std::max(0.0, b.size.height - 20)}});
}
