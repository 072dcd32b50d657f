#pragma once
// The choice list of a keyed setting (format, location, theme): checks the stored value and stores
// the tapped one. A theme choice re-applies the appearance, re-tints every window and posts
// "SettingsThemeDidChange", the one place that notification comes from.
//
// Main thread only.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "library/SettingDetailItem.h"
#include "library/SettingItem.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UITableViewController.h"
#include "shell/SettingsDetailViewControllerDelegate.h"

class SettingsDetailViewController : public UITableViewController {
 public:
  SettingsDetailViewController() : UITableViewController(UITableViewStyle::Grouped) {}
  static std::shared_ptr<SettingsDetailViewController> create() { return std::make_shared<SettingsDetailViewController>(); }

  std::shared_ptr<SettingsDetailViewControllerDelegate> delegate() const { return delegate_.lock(); }
  // Held weakly: the settings list that pushed this screen.
  void setDelegate(std::weak_ptr<SettingsDetailViewControllerDelegate> delegate) { delegate_ = std::move(delegate); }
  SettingItem::Ptr settingItem() const { return settingItem_.lock(); }
  // Held weakly: the rows belong to Settings.
  void setSettingItem(const SettingItem::Ptr& item);
  // The choices under the row's key; empty without a row. The cloud folder is offered as a
  // location only while one is configured.
  std::vector<SettingDetailItem::Ptr> detailItems() const;

  void loadView() override;
  void viewWillAppear(bool animated) override;
  NSInteger numberOfRowsInSection(UITableView& tableView, NSInteger section) override;
  // Under the locations: what the cloud folder is and which folder to name for it, on as many
  // lines as it takes.
  std::optional<std::string> titleForFooterInSection(UITableView& tableView, NSInteger section) override;
  std::optional<std::shared_ptr<UIView>> viewForFooterInSection(UITableView& tableView, NSInteger section) override;
  std::optional<CGFloat> heightForFooterInSection(UITableView& tableView, NSInteger section) override;
  std::shared_ptr<UITableViewCell> cellForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
  void didSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
  // Return and Space pick the choice the arrow keys selected; it stays selected, so that the arrows
  // go on from the picked choice.
  bool handleKeyInput(UIKeyInput key) override;

 private:
  // The footer's label laid out for the table's width (null without a footer).
  std::shared_ptr<UILabel> footerLabel(UITableView& tableView);

  std::weak_ptr<SettingsDetailViewControllerDelegate> delegate_;
  std::weak_ptr<SettingItem> settingItem_;
};
