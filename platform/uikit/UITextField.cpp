/*
 * Keeps a one-line text whose selection is counted in UTF-16 units, converting the UTF-8 string to
 * UTF-16 for each edit. typeText and deleteBackward act only while editing_ is set.
 * firstResponderChanged toggles editing_ together with the delegate calls, control events,
 * notifications and the keyboard. Typing and deleting go through replace, which asks the delegate,
 * rewrites the text, puts the caret after the inserted text and announces the change. setText
 * changes the text with none of that.
 */
#include "platform/uikit/UITextField.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/UnicodeText.h"
#include "platform/uikit/TextMeasurer.h"
#include "platform/uikit/UIKeyboard.h"

UITextField::UITextField(CGRect frame) : UIControl(frame) { setOpaque(false); }

UITextField::~UITextField() {
  // Gone while editing: the keyboard goes too (no delegate calls from a destructor).
  if (editing_) UIKeyboard::hide();
}

void UITextField::setText(const std::string& text) {
  text_ = text;
  auto end = static_cast<NSInteger>(utf16Length(text_));
  // The caret goes to the end, measured in UTF-16 units; "héllo" gives {5, 0}.
  selection_ = {end, 0};
  invalidateIntrinsicContentSize();
  setNeedsDisplay();
}

void UITextField::setPlaceholder(const std::string& p) {
  placeholder_ = p;
  invalidateIntrinsicContentSize();  // an empty field is as wide as its placeholder
  setNeedsDisplay();
}


void UITextField::setFont(const UIFont& f) {
  font_ = f;
  invalidateIntrinsicContentSize();
}

void UITextField::setTextColor(const UIColor& c) {
  textColor_ = c;
  setNeedsDisplay();
}

void UITextField::setSecureTextEntry(bool s) {
  secure_ = s;
  setNeedsDisplay();
}

std::string UITextField::displayedText() const {
  if (!secure_) return text_;
  std::string out;
  // Counts UTF-16 units, so the number of bullets matches the lengths that selectedRange uses.
  for (size_t i = 0, n = toUtf16(text_).size(); i < n; ++i) out += "\u2022";
  return out;
}

bool UITextField::isClearButtonVisible() const {
  // Empty text hides the clear button in every mode, including Always.
  if (text_.empty()) return false;
  switch (clearButtonMode_) {
    case UITextFieldViewMode::Never: return false;
    case UITextFieldViewMode::WhileEditing: return editing_;
    case UITextFieldViewMode::UnlessEditing: return !editing_;
    case UITextFieldViewMode::Always: return true;
  }
  return false;
}

bool UITextField::isReturnKeyEnabled() const { return !(enablesReturnKeyAutomatically_ && text_.empty()); }

void UITextField::setLeftView(std::shared_ptr<UIView> v) {
  if (leftView_) leftView_->removeFromSuperview();
  leftView_ = std::move(v);
  if (leftView_) addSubview(leftView_);
}

void UITextField::setRightView(std::shared_ptr<UIView> v) {
  if (rightView_) rightView_->removeFromSuperview();
  rightView_ = std::move(v);
  if (rightView_) addSubview(rightView_);
}

void UITextField::setSelectedRange(NSRange r) {
  auto n = static_cast<NSInteger>(utf16Length(text_));
  // The location is clamped to [0, n], then the length to what remains. With 5 units, {3, 10}
  // becomes {3, 2} and {7, 1} becomes {5, 0}.
  NSInteger loc = std::clamp<NSInteger>(r.location, 0, n);
  selection_ = {loc, std::clamp<NSInteger>(r.length, 0, n - loc)};
}

void UITextField::selectAll() { selection_ = {0, static_cast<NSInteger>(utf16Length(text_))}; }

bool UITextField::replace(NSRange range, const std::string& with) {
  // A refusal leaves the text, selection and events untouched. The range must lie inside the text,
  // since std::u16string::replace throws out_of_range when the position passes the end; both
  // callers clamp first.
  if (auto d = delegate(); d && !d->shouldChangeCharactersInRange(*this, range, with)) return false;
  std::u16string units = toUtf16(text_);
  units.replace(static_cast<size_t>(range.location), static_cast<size_t>(range.length), toUtf16(with));
  text_ = fromUtf16(units);
  // For example, replacing {1, 3} with "ab" leaves the caret at {3, 0}.
  selection_ = {range.location + static_cast<NSInteger>(toUtf16(with).size()), 0};
  invalidateIntrinsicContentSize();
  setNeedsDisplay();
  // The strong reference keeps the field alive while the actions and observers run, and it is
  // passed as the notification's object.
  auto self = std::static_pointer_cast<UITextField>(shared_from_this());
  sendActionsForControlEvents(UIControlEventEditingChanged);
  NSNotificationCenter::defaultCenter().postNotificationName(UITextFieldTextDidChangeNotification, self);
  return true;
}

bool UITextField::typeText(const std::string& text) {
  if (!editing_) return false;
  // The selection is clamped again because the text may have shrunk since the selection was
  // stored.
  setSelectedRange(selection_);  // the text may have been set since
  return replace(selection_, text);
}

bool UITextField::deleteBackward() {
  if (!editing_) return false;
  setSelectedRange(selection_);
  NSRange r = selection_;
  if (r.length == 0) {
    if (r.location == 0) return false;
    std::u16string units = toUtf16(text_);
    // A surrogate pair goes as one character.
    NSInteger start = r.location - 1;
    // For example, "a" followed by an emoji is 3 units with the caret at 3. Unit 2 is a low
    // surrogate and unit 1 a high one, so start becomes 1 and the range {1, 2} removes the whole
    // emoji.
    if (start > 0 && units[start] >= 0xDC00 && units[start] <= 0xDFFF && units[start - 1] >= 0xD800 &&
        units[start - 1] <= 0xDBFF)
      --start;
    r = {start, r.location - start};
  }
  return replace(r, "");
}

bool UITextField::pressReturn() {
  if (!editing_ || !isReturnKeyEnabled()) return false;
  auto self = shared_from_this();
  bool agreed = true;
  if (auto d = delegate()) agreed = d->textFieldShouldReturn(*this);
  // Only the EditingDidEndOnExit event is sent; this method itself does not resign first
  // responder.
  if (agreed) sendActionsForControlEvents(UIControlEventEditingDidEndOnExit);
  return agreed;
}

bool UITextField::tapClearButton() {
  if (auto d = delegate(); d && !d->textFieldShouldClear(*this)) return false;
  // The delegate is asked even when the text is already empty; in that case the method returns
  // true with no event or notification.
  if (text_.empty()) return true;
  auto self = std::static_pointer_cast<UITextField>(shared_from_this());
  text_.clear();
  selection_ = {0, 0};
  setNeedsDisplay();
  sendActionsForControlEvents(UIControlEventEditingChanged);
  NSNotificationCenter::defaultCenter().postNotificationName(UITextFieldTextDidChangeNotification, self);
  return true;
}

bool UITextField::becomeFirstResponder() {
  // Asking again while already editing returns true without consulting the delegate.
  if (isFirstResponder()) return true;
  if (!canBecomeFirstResponder()) return false;
  if (auto d = delegate(); d && !d->textFieldShouldBeginEditing(*this)) return false;
  return UIResponder::becomeFirstResponder();
}

bool UITextField::canResignFirstResponder() const {
  if (!editing_) return true;
  auto d = delegate();
  // The const_cast is needed because the delegate takes a non-const reference.
  return !d || d->textFieldShouldEndEditing(const_cast<UITextField&>(*this));
}

void UITextField::firstResponderChanged(bool isFirst) {
  auto self = std::static_pointer_cast<UITextField>(shared_from_this());
  auto& center = NSNotificationCenter::defaultCenter();
  if (isFirst) {
    editing_ = true;
    // Clearing here sends no EditingChanged event and no change notification.
    if (clearsOnBeginEditing_) text_.clear();
    selection_ = {static_cast<NSInteger>(utf16Length(text_)), 0};
    if (auto d = delegate()) d->textFieldDidBeginEditing(*this);
    sendActionsForControlEvents(UIControlEventEditingDidBegin);
    center.postNotificationName(UITextFieldTextDidBeginEditingNotification, self);
    UIKeyboard::show();
  } else {
    editing_ = false;
    if (auto d = delegate()) d->textFieldDidEndEditing(*this);
    sendActionsForControlEvents(UIControlEventEditingDidEnd);
    center.postNotificationName(UITextFieldTextDidEndEditingNotification, self);
    UIKeyboard::hide();
  }
  setNeedsDisplay();
}

CGSize UITextField::intrinsicContentSize() const {
  const std::string& shown = text_.empty() ? placeholder_ : text_;
  // A space is measured when both the text and the placeholder are empty, so the width never comes
  // from an empty string. A rounded-rect border adds 14 to the width and 12 to the height.
  CGSize s = TextMeasurer::current().sizeOfText(shown.empty() ? " " : shown, font_);
  CGFloat pad = borderStyle_ == UITextBorderStyle::RoundedRect ? 14 : 0;
  return {std::ceil(s.width) + pad, std::ceil(font_.lineHeight()) + (pad > 0 ? 12 : 0)};
}

bool UITextField::beginTrackingWithTouch(const UITouch&, UIEvent*) {
  // The result of becomeFirstResponder is ignored, so touch tracking continues even when the field
  // refuses to begin editing.
  becomeFirstResponder();
  return true;
}
