#pragma once
// A search field with an optional Cancel button. Its text field (searchTextField) does the
// editing; the bar forwards the field's events to its own delegate: typing reports
// textDidChange, the return key searchBarSearchButtonClicked. The Cancel button (a system button
// titled from the string table, at the bar's trailing end while showsCancelButton) reports
// searchBarCancelButtonClicked, as Escape does while the field is edited.
//
// Main thread only.
#include <memory>
#include <optional>
#include <string>

#include "platform/uikit/UITextField.h"

class UIButton;
class UISearchBar;

// Every method is optional.
class UISearchBarDelegate {
 public:
  virtual ~UISearchBarDelegate() = default;
  virtual bool searchBarShouldBeginEditing(UISearchBar& /*searchBar*/) { return true; }
  virtual void searchBarTextDidBeginEditing(UISearchBar& /*searchBar*/) {}
  virtual bool searchBarShouldEndEditing(UISearchBar& /*searchBar*/) { return true; }
  virtual void searchBarTextDidEndEditing(UISearchBar& /*searchBar*/) {}
  virtual void textDidChange(UISearchBar& /*searchBar*/, const std::string& /*searchText*/) {}
  virtual bool shouldChangeTextInRange(UISearchBar& /*searchBar*/, NSRange /*range*/, const std::string& /*text*/) {
    return true;
  }
  virtual void searchBarSearchButtonClicked(UISearchBar& /*searchBar*/) {}
  virtual void searchBarCancelButtonClicked(UISearchBar& /*searchBar*/) {}
};

enum class UISearchBarStyle { Default, Prominent, Minimal };

class UISearchBar : public UIView {
 public:
  explicit UISearchBar(CGRect frame = CGRectZero);
  static std::shared_ptr<UISearchBar> create(CGRect frame = CGRectZero);

  std::string text() const;
  // Silent, like the field's setText.
  void setText(const std::string& text);
  std::string placeholder() const;
  void setPlaceholder(const std::string& p);
  bool showsCancelButton() const { return showsCancelButton_; }
  void setShowsCancelButton(bool s);
  void setShowsCancelButton(bool s, bool animated);
  const std::optional<UIColor>& barTintColor() const { return barTintColor_; }
  void setBarTintColor(std::optional<UIColor> c);
  UISearchBarStyle searchBarStyle() const { return style_; }
  void setSearchBarStyle(UISearchBarStyle s) { style_ = s; }
  const std::shared_ptr<UIImage>& backgroundImage() const { return backgroundImage_; }
  void setBackgroundImage(std::shared_ptr<UIImage> image) { backgroundImage_ = std::move(image); }

  std::shared_ptr<UISearchBarDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<UISearchBarDelegate> d) { delegate_ = std::move(d); }

  // Made on first use.
  const std::shared_ptr<UITextField>& searchTextField();
  // Null until the Cancel button is first shown.
  const std::shared_ptr<UIButton>& cancelButton() const { return cancelButton_; }

  bool becomeFirstResponder() override { return searchTextField()->becomeFirstResponder(); }
  bool resignFirstResponder() override { return searchTextField()->resignFirstResponder(); }
  bool isFirstResponder() const { return field_ && field_->isFirstResponder(); }

  // --- Input (window host, test driver) ---
  // Starts editing when needed, then types as the field does.
  bool typeText(const std::string& text);
  void clickSearchButton();
  void clickCancelButton();

  CGSize intrinsicContentSize() const override { return {UIViewNoIntrinsicMetric, 56}; }
  void layoutSubviews() override;

 private:
  class FieldRelay;
  std::shared_ptr<UITextField> field_;
  std::shared_ptr<FieldRelay> relay_;
  std::shared_ptr<UIButton> cancelButton_;
  bool showsCancelButton_ = false;
  std::optional<UIColor> barTintColor_;
  UISearchBarStyle style_ = UISearchBarStyle::Default;
  std::shared_ptr<UIImage> backgroundImage_;
  std::weak_ptr<UISearchBarDelegate> delegate_;
};
