#pragma once
// The speech language chooser: every locale the speech recognizer supports, named in the user's
// language, in the alphabetical sections of the current indexed collation, with a check mark on the
// language in use. A tap moves the mark, titles the screen with the language and tells the
// delegate; nothing is stored here.
//
// Main thread only.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "library/SettingDetailItem.h"
#include "platform/foundation/NSLocale.h"
#include "platform/uikit/UILocalizedIndexedCollation.h"
#include "platform/uikit/UITableViewController.h"
#include "shell/LanguagesViewControllerDelegate.h"

class LanguagesViewController : public UITableViewController {
 public:
  using LocaleSource = std::vector<std::string> (*)();

  LanguagesViewController() : UITableViewController(UITableViewStyle::Plain) {}
  static std::shared_ptr<LanguagesViewController> create() { return std::make_shared<LanguagesViewController>(); }

  std::shared_ptr<LanguagesViewControllerDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<LanguagesViewControllerDelegate> delegate) { delegate_ = std::move(delegate); }
  const std::optional<NSLocale>& locale() const { return locale_; }
  // Stores the language in use and builds the list.
  void setLocale(const NSLocale& locale);
  const std::shared_ptr<UILocalizedIndexedCollation>& collation() const { return collation_; }
  const std::vector<std::vector<SettingDetailItem::Ptr>>& sectionArray() const { return sectionArray_; }

  // The locales offered ("en-US"); the speech recognizer's unless a test sets its own.
  static void setSupportedLocalesForTesting(LocaleSource source);

  void loadView() override;
  void viewWillAppear(bool animated) override;
  NSInteger numberOfSectionsInTableView(UITableView& tableView) override;
  NSInteger numberOfRowsInSection(UITableView& tableView, NSInteger section) override;
  std::optional<CGFloat> heightForHeaderInSection(UITableView& tableView, NSInteger section) override;
  std::optional<std::string> titleForHeaderInSection(UITableView& tableView, NSInteger section) override;
  std::vector<std::string> sectionIndexTitlesForTableView(UITableView& tableView) override;
  std::shared_ptr<UITableViewCell> cellForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
  void didSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;

 private:
  const std::vector<SettingDetailItem::Ptr>* section(NSInteger index) const;

  std::weak_ptr<LanguagesViewControllerDelegate> delegate_;
  std::optional<NSLocale> locale_;
  std::shared_ptr<UILocalizedIndexedCollation> collation_;
  std::vector<std::vector<SettingDetailItem::Ptr>> sectionArray_;
};
