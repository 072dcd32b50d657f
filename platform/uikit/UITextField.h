#pragma once
// A one-line editable text. Typing (typeText / deleteBackward, from the window host or the test
// driver) asks the delegate first, then changes the text, sends EditingChanged and posts
// "UITextFieldTextDidChangeNotification" with the field as object; setText changes the text
// silently. Ranges are counted in UTF-16 units.
//
// Editing begins when the field becomes first responder (the keyboard shows) and ends when it
// resigns (the keyboard hides); the delegate may refuse either.
//
// Main thread only.
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/FoundationTypes.h"
#include "platform/uikit/UIControl.h"
#include "platform/uikit/UIFont.h"
#include "platform/uikit/UILabel.h"

class UITextField;

inline const std::string UITextFieldTextDidChangeNotification = "UITextFieldTextDidChangeNotification";
inline const std::string UITextFieldTextDidBeginEditingNotification = "UITextFieldTextDidBeginEditingNotification";
inline const std::string UITextFieldTextDidEndEditingNotification = "UITextFieldTextDidEndEditingNotification";

enum class UITextFieldViewMode { Never, WhileEditing, UnlessEditing, Always };
enum class UITextBorderStyle { None, Line, Bezel, RoundedRect };
enum class UIReturnKeyType { Default, Go, Google, Join, Next, Route, Search, Send, Yahoo, Done, EmergencyCall, Continue };
enum class UIKeyboardType { Default, ASCIICapable, NumbersAndPunctuation, URL, NumberPad, PhonePad, NamePhonePad, EmailAddress, DecimalPad };
enum class UITextAutocapitalizationType { None, Words, Sentences, AllCharacters };
enum class UITextAutocorrectionType { Default, No, Yes };

// Every method is optional.
class UITextFieldDelegate {
 public:
  virtual ~UITextFieldDelegate() = default;
  virtual bool textFieldShouldBeginEditing(UITextField& /*textField*/) { return true; }
  virtual void textFieldDidBeginEditing(UITextField& /*textField*/) {}
  virtual bool textFieldShouldEndEditing(UITextField& /*textField*/) { return true; }
  virtual void textFieldDidEndEditing(UITextField& /*textField*/) {}
  virtual bool shouldChangeCharactersInRange(UITextField& /*textField*/, NSRange /*range*/,
                                             const std::string& /*replacementString*/) {
    return true;
  }
  virtual bool textFieldShouldClear(UITextField& /*textField*/) { return true; }
  virtual bool textFieldShouldReturn(UITextField& /*textField*/) { return true; }
};

class UITextField : public UIControl {
 public:
  explicit UITextField(CGRect frame = CGRectZero);
  static std::shared_ptr<UITextField> create(CGRect frame = CGRectZero) { return std::make_shared<UITextField>(frame); }
  ~UITextField() override;

  const std::string& text() const { return text_; }
  // Silent: no delegate call, no event, no notification. The caret moves to the end.
  void setText(const std::string& text);
  const std::string& placeholder() const { return placeholder_; }
  void setPlaceholder(const std::string& p);
  const UIFont& font() const { return font_; }
  void setFont(const UIFont& f);
  const UIColor& textColor() const { return textColor_; }
  void setTextColor(const UIColor& c);
  NSTextAlignment textAlignment() const { return alignment_; }
  void setTextAlignment(NSTextAlignment a) { alignment_ = a; }
  UITextBorderStyle borderStyle() const { return borderStyle_; }
  void setBorderStyle(UITextBorderStyle s) { borderStyle_ = s; }
  bool isSecureTextEntry() const { return secure_; }
  void setSecureTextEntry(bool s);
  // The text as drawn: one bullet per character while secure.
  std::string displayedText() const;
  UIReturnKeyType returnKeyType() const { return returnKeyType_; }
  void setReturnKeyType(UIReturnKeyType t) { returnKeyType_ = t; }
  UIKeyboardType keyboardType() const { return keyboardType_; }
  void setKeyboardType(UIKeyboardType t) { keyboardType_ = t; }
  UITextAutocapitalizationType autocapitalizationType() const { return autocap_; }
  void setAutocapitalizationType(UITextAutocapitalizationType t) { autocap_ = t; }
  UITextAutocorrectionType autocorrectionType() const { return autocorrect_; }
  void setAutocorrectionType(UITextAutocorrectionType t) { autocorrect_ = t; }
  UITextFieldViewMode clearButtonMode() const { return clearButtonMode_; }
  void setClearButtonMode(UITextFieldViewMode m) { clearButtonMode_ = m; }
  // Whether the clear button shows now (it needs text).
  bool isClearButtonVisible() const;
  bool enablesReturnKeyAutomatically() const { return enablesReturnKeyAutomatically_; }
  void setEnablesReturnKeyAutomatically(bool e) { enablesReturnKeyAutomatically_ = e; }
  // False while the text is empty and enablesReturnKeyAutomatically is on.
  bool isReturnKeyEnabled() const;
  bool clearsOnBeginEditing() const { return clearsOnBeginEditing_; }
  void setClearsOnBeginEditing(bool c) { clearsOnBeginEditing_ = c; }
  const std::shared_ptr<UIView>& leftView() const { return leftView_; }
  void setLeftView(std::shared_ptr<UIView> v);
  UITextFieldViewMode leftViewMode() const { return leftViewMode_; }
  void setLeftViewMode(UITextFieldViewMode m) { leftViewMode_ = m; }
  const std::shared_ptr<UIView>& rightView() const { return rightView_; }
  void setRightView(std::shared_ptr<UIView> v);
  UITextFieldViewMode rightViewMode() const { return rightViewMode_; }
  void setRightViewMode(UITextFieldViewMode m) { rightViewMode_ = m; }
  const std::shared_ptr<UIView>& inputAccessoryView() const { return inputAccessoryView_; }
  void setInputAccessoryView(std::shared_ptr<UIView> v) { inputAccessoryView_ = std::move(v); }

  std::shared_ptr<UITextFieldDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<UITextFieldDelegate> d) { delegate_ = std::move(d); }

  bool isEditing() const { return editing_; }
  // The selection in UTF-16 units; an empty range is the caret.
  NSRange selectedRange() const { return selection_; }
  void setSelectedRange(NSRange r);
  void selectAll();

  // --- Input (window host, test driver) ---
  // Replaces the selection with `text`, unless the delegate refuses. False when refused or when
  // the field is not editing.
  bool typeText(const std::string& text);
  // Removes the selection, or the character before the caret.
  bool deleteBackward();
  // The return key: nothing while the return key is disabled; else asks textFieldShouldReturn
  // and, when it agrees, sends EditingDidEndOnExit. Returns what the delegate answered.
  bool pressReturn();
  // The clear button: asks textFieldShouldClear, then empties the text like typing would.
  bool tapClearButton();

  bool canBecomeFirstResponder() const override { return isEnabled(); }
  bool becomeFirstResponder() override;
  bool canResignFirstResponder() const override;

  CGSize intrinsicContentSize() const override;
  void tintColorDidChange() override { setNeedsDisplay(); }
  void touchDownToEdit() { becomeFirstResponder(); }
  bool beginTrackingWithTouch(const UITouch& touch, UIEvent* event) override;

 protected:
  void firstResponderChanged(bool isFirst) override;

 private:
  bool replace(NSRange range, const std::string& with);
  std::string text_;
  std::string placeholder_;
  UIFont font_ = UIFont::systemFontOfSize(17);
  UIColor textColor_ = UIColor::blackColor();
  NSTextAlignment alignment_ = NSTextAlignment::Natural;
  UITextBorderStyle borderStyle_ = UITextBorderStyle::None;
  bool secure_ = false;
  UIReturnKeyType returnKeyType_ = UIReturnKeyType::Default;
  UIKeyboardType keyboardType_ = UIKeyboardType::Default;
  UITextAutocapitalizationType autocap_ = UITextAutocapitalizationType::Sentences;
  UITextAutocorrectionType autocorrect_ = UITextAutocorrectionType::Default;
  UITextFieldViewMode clearButtonMode_ = UITextFieldViewMode::Never;
  bool enablesReturnKeyAutomatically_ = false;
  bool clearsOnBeginEditing_ = false;
  std::shared_ptr<UIView> leftView_, rightView_, inputAccessoryView_;
  UITextFieldViewMode leftViewMode_ = UITextFieldViewMode::Never, rightViewMode_ = UITextFieldViewMode::Never;
  std::weak_ptr<UITextFieldDelegate> delegate_;
  bool editing_ = false;
  NSRange selection_{0, 0};
};
