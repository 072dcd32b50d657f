/*
 * Shows the choices of one setting item in a grouped table. The rows come from the Settings
 * detail-item dictionary under the item's key and are fetched again through detailItems on every
 * table query. Picking a row stores the choice's value under its key in user defaults, reloads the
 * table and tells the delegate. A colour choice also re-applies the appearance, re-tints the
 * windows and posts the theme notification. The location list gets a footer label sized to the
 * table's width, built once for the footer view and again for its height. Return and Space tap the
 * selected row and keep it selected.
 */
#include "shell/SettingsDetailViewController.h"

#include <algorithm>

#include "library/RecordsManager.h"
#include "library/Settings.h"
#include "library/UIAppearance.h"
#include "platform/foundation/NSLocalizedString.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UIWindow.h"
#include "shell/SettingDetailCell.h"
#include "shell/ThemeObserver.h"

namespace {
// The location setting and its stored value for the cloud folder (stored names kept as they are).
const std::string kLocationKey = "StorageLocation";
const std::string kCloudLocation = "iCloud";
}  // namespace

void SettingsDetailViewController::loadView() {
  UITableViewController::loadView();
  tableView()->setBackgroundColor(UIAppearance::shared().backgroundColor());
  tableView()->setRowHeight(44);
}

std::vector<SettingDetailItem::Ptr> SettingsDetailViewController::detailItems() const {
  auto item = settingItem_.lock();
  if (!item || !item->key()) return {};
  const auto& all = Settings::shared().detailItemsDictionary();
  auto it = all.find(*item->key());
  if (it == all.end()) return {};
  // Works on a copy, so removing the cloud choice leaves the lists held by Settings unchanged.
  std::vector<SettingDetailItem::Ptr> items = it->second;
  // Without a cloud root the cloud choice is removed and the later rows shift up. This is why the
  // cell and selection code look rows up through this same method.
  if (*item->key() == kLocationKey && !RecordsManager::shared().cloudRoot())
    std::erase_if(items, [](const SettingDetailItem::Ptr& choice) { return choice->value() == kCloudLocation; });
  return items;
}

std::optional<std::string> SettingsDetailViewController::titleForFooterInSection(UITableView&, NSInteger) {
  auto item = settingItem_.lock();
  if (!item || item->key() != kLocationKey) return std::nullopt;
  return NSLocalizedString("CloudFolderFooter");
}

std::shared_ptr<UILabel> SettingsDetailViewController::footerLabel(UITableView& tableView) {
  auto text = titleForFooterInSection(tableView, 0);
  if (!text) return nullptr;
  constexpr CGFloat kInset = 20;
  // Clamped at 0, so a table narrower than 40 points still gives a valid width. A 375-point table
  // gives a 335-point label at x 20.
  const CGFloat width = std::max<CGFloat>(0, tableView.bounds().size.width - 2 * kInset);
  auto label = UILabel::create(CGRectMake(kInset, 8, width, 0));
  label->setNumberOfLines(0);
  label->setFont(UIFont::systemFontOfSize(13));
  label->setTextColor(UIColor::grayColor());
  label->setText(*text);
  // The label is measured against a 10000-point height bound; its origin stays 8 points down.
  label->setFrame(CGRectMake(kInset, 8, width, label->sizeThatFits(CGSizeMake(width, 10000)).height));
  return label;
}

std::optional<std::shared_ptr<UIView>> SettingsDetailViewController::viewForFooterInSection(UITableView& tableView,
                                                                                           NSInteger section) {
  auto label = footerLabel(tableView);
  if (!label) return std::nullopt;
  // The footer ends 8 points below the label, the same height that heightForFooterInSection
  // reports.
  auto footer = UIView::create(CGRectMake(0, 0, tableView.bounds().size.width, CGRectGetMaxY(label->frame()) + 8));
  footer->addSubview(label);
  (void)section;
  return footer;
}

std::optional<CGFloat> SettingsDetailViewController::heightForFooterInSection(UITableView& tableView, NSInteger) {
  auto label = footerLabel(tableView);
  if (!label) return std::nullopt;
  return CGRectGetMaxY(label->frame()) + 8;
}

void SettingsDetailViewController::setSettingItem(const SettingItem::Ptr& item) {
  settingItem_ = item;
  if (!item) return;
  setTitle(item->text());
  // Colour rows paint their whole background, so separators are turned off for them.
  tableView()->setSeparatorStyle(item->isColor() ? UITableViewCellSeparatorStyle::None
                                                 : UITableViewCellSeparatorStyle::SingleLine);
  tableView()->reloadData();
}

void SettingsDetailViewController::viewWillAppear(bool animated) {
  UITableViewController::viewWillAppear(animated);
  if (clearsSelectionOnViewWillAppear() && !tableView()->isEditing()) {
    if (auto selected = tableView()->indexPathForSelectedRow()) tableView()->deselectRowAtIndexPath(*selected, true);
  }
  if (auto nav = navigationController()) nav->setToolbarHidden(true, animated);
}

NSInteger SettingsDetailViewController::numberOfRowsInSection(UITableView&, NSInteger) {
  return NSInteger(detailItems().size());
}

std::shared_ptr<UITableViewCell> SettingsDetailViewController::cellForRowAtIndexPath(UITableView& tableView,
                                                                                     const NSIndexPath& indexPath) {
  auto cell = std::dynamic_pointer_cast<SettingDetailCell>(tableView.dequeueReusableCellWithIdentifier("Cell"));
  if (!cell) cell = SettingDetailCell::initWithReuseIdentifier("Cell");
  auto items = detailItems();
  // The bounds check covers a list that changed length between the row count and this call.
  if (size_t(indexPath.row) < items.size()) cell->setItem(items[indexPath.row]);
  return cell;
}

void SettingsDetailViewController::didSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) {
  tableView.deselectRowAtIndexPath(indexPath, true);
  auto items = detailItems();
  if (size_t(indexPath.row) >= items.size()) return;
  auto choice = items[indexPath.row];
  // A choice without a key stores nothing, but still reloads the rows and notifies the delegate.
  if (choice->key()) {
    auto& defaults = NSUserDefaults::standardUserDefaults();
    defaults.setObject(PlistValue(choice->value()), *choice->key());
    defaults.synchronize();
  }
  // Reloading redraws every row, so the checked state is read again after the store.
  tableView.reloadData();
  if (auto d = delegate_.lock()) d->settingsDetailViewControllerSettingDidChange(*this);
  if (choice->isColor()) {
    const auto& appearance = UIAppearance::shared();
    // The appearance is re-applied before the windows are re-tinted, so they pick up the new tint
    // colour.
    appearance.appearanceForGlobal();
    for (const auto& window : UIApplication::shared().windows()) window->setTintColor(appearance.tintColor());
    NSNotificationCenter::defaultCenter().postNotificationName(SettingsThemeDidChange);
  }
}

bool SettingsDetailViewController::handleKeyInput(UIKeyInput key) {
  auto table = isViewLoaded() ? tableView() : nullptr;
  if (table && !table->isHidden() && (key == UIKeyInput::Return || key == UIKeyInput::Space))
    if (auto selected = table->indexPathForSelectedRow()) {
      const NSIndexPath picked = *selected;
      // The tap selects it anew (and the pick reloads the rows): it is taken off first, put back after.
      table->deselectRowAtIndexPath(picked, false);
      table->tapRowAtIndexPath(picked);
      // During the tap the view may have been unloaded or the table replaced. The selection is
      // restored only on the same table, and only when nothing else is selected.
      if (isViewLoaded() && tableView() == table && !table->indexPathForSelectedRow())
        table->selectRowAtIndexPath(picked, false, UITableViewScrollPosition::None);
      return true;
    }
  return UITableViewController::handleKeyInput(key);
}
