/*
 * Shows one level of the move-to-folder chooser: the folders inside one folder, or at the top the
 * library roots, with buttons to ask for a new folder there and to choose it as the destination.
 * Rows live in folders_, built lazily by folders() or rebuilt by setParentItem and reloadData, and
 * filtered through the chooser's excluded array. refreshStatus sets the title, the add button and
 * the destination button from the level's folder and the chooser's original parents array. Both
 * arrays belong to the chooser and are held weakly here. The level reaches the chooser through
 * chooser_ to push deeper levels and reach the delegate.
 */
#include "browser/SaveRootViewController.h"

#include <algorithm>

#include "browser/MonthGroupCell.h"
#include "browser/RecordCell.h"
#include "browser/SaveViewController.h"
#include "library/Helper.h"
#include "library/RecordsManager.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSLocalizedString.h"
#include "platform/foundation/UnicodeText.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UINavigationItem.h"

namespace {
std::string appDisplayName() {
  return NSBundle::mainBundle().objectForInfoDictionaryKey("CFBundleDisplayName").stringValue().value_or("");
}
// An expired array counts as empty: nothing is excluded and no folder counts as an original
// parent.
bool contains(const std::shared_ptr<SaveRootViewController::Items>& items, const RecordItem::Ptr& item) {
  return items && std::find(items->begin(), items->end(), item) != items->end();
}
}  // namespace

std::shared_ptr<SaveRootViewController> SaveRootViewController::create(const std::weak_ptr<SaveViewController>& chooser) {
  // init needs shared_from_this, so ownership comes first.
  std::shared_ptr<SaveRootViewController> level(new SaveRootViewController);
  level->chooser_ = chooser;
  level->init();
  return level;
}

void SaveRootViewController::init() {
  auto self = std::static_pointer_cast<SaveRootViewController>(shared_from_this());
  auto table = tableView();
  table->setSectionHeaderHeight(30);
  table->setRowHeight(60);
  table->setSeparatorStyle(UITableViewCellSeparatorStyle::None);
  // The row selection survives the level appearing again, so a row picked by selectFolder is not
  // cleared.
  setClearsSelectionOnViewWillAppear(false);
  addFolderButtonItem_ = UIBarButtonItem::itemWithImage(UIImage::imageNamed("add_folder"), UIBarButtonItemStyle::Plain,
                                                        UIBarButtonItem::action(self, &SaveRootViewController::addFolderAction));
  saveButtonItem_ = UIBarButtonItem::itemWithTitle(NSLocalizedString("MoveToThisLocation"), UIBarButtonItemStyle::Plain,
                                                   UIBarButtonItem::action(self, &SaveRootViewController::saveAction));
  // The level above is left by the chevron alone: the narrow chooser's bar keeps its width for the
  // title of the folder shown, which would otherwise be cut next to the level above's name.
  navigationItem()->setBackBarButtonItem(UIBarButtonItem::itemWithTitle("", UIBarButtonItemStyle::Plain));
  // No folder is set yet, so this first pass gives the app's name, no add button and a disabled
  // destination button.
  refreshStatus();
}

void SaveRootViewController::setExcludedFolders(const std::weak_ptr<Items>& excluded) { excludedFolders_ = excluded; }
void SaveRootViewController::setOriginalParents(const std::weak_ptr<Items>& parents) { originalParents_ = parents; }

bool SaveRootViewController::topLevelHoldsRoots() { return !parentItem() && RecordsManager::shared().cloudRoot(); }

void SaveRootViewController::setParentItem(const RecordItem::Ptr& item) {
  parentItem_ = item;
  rebuildFolders();
  refreshStatus();
}

void SaveRootViewController::rebuildFolders() {
  folders_.clear();
  // The level is marked built before the early returns, so a level with no rows is not rebuilt on
  // every folders() call.
  foldersBuilt_ = true;
  auto folder = parentItem();
  if (!folder) {
    auto& records = RecordsManager::shared();
    if (records.cloudRoot()) {
      // With a cloud root, the top rows are the device root then the cloud root, with no exclusion
      // applied.
      folders_ = {records.localRoot(), records.cloudRoot()};
      return;
    }
    // Without a cloud root the top level is the device root itself.
    folder = records.localRoot();
    // The level then takes the device root as its own folder, and its title and buttons follow
    // that root.
    parentItem_ = folder;
    if (!folder) return;
  }
  const auto excluded = excludedFolders_.lock();
  // Only folders that are not being moved become rows, so the chooser offers no way into a moved
  // folder.
  for (const auto& child : folder->children())
    if (child && child->isFolder() && !contains(excluded, child)) folders_.push_back(child);
}

const SaveRootViewController::Items& SaveRootViewController::folders() {
  // First access builds the rows, which is how a top level made without setParentItem gets them.
  // refreshStatus follows because the build may have set the device root as the folder.
  if (!foldersBuilt_) {
    rebuildFolders();
    refreshStatus();
  }
  return folders_;
}

void SaveRootViewController::reloadData() {
  // The roots list does not depend on the items, and an unbuilt top level builds on first access
  // anyway, so both cases skip the rebuild.
  if (topLevelHoldsRoots() || (!parentItem() && !foldersBuilt_)) return;
  rebuildFolders();
  refreshStatus();
  tableView()->reloadData();
}

bool SaveRootViewController::selectFolder(const RecordItem::Ptr& folder) {
  const auto& rows = folders();
  auto it = std::find(rows.begin(), rows.end(), folder);
  if (!folder || it == rows.end()) return false;
  tableView()->selectRowAtIndexPath(NSIndexPath::indexPathForRow(static_cast<NSInteger>(it - rows.begin()), 0), false,
                                    UITableViewScrollPosition::Middle);
  return true;
}

void SaveRootViewController::refreshStatus() {
  auto folder = parentItem();
  if (folder) {
    setTitle(folder->displayFilename());
    navigationItem()->setRightBarButtonItems({addFolderButtonItem_});
  } else {
    setTitle(appDisplayName());
    navigationItem()->setRightBarButtonItems({});
  }
  // Example: moving two recordings out of folder A leaves this button off at A's level and on at
  // folder B's level. A level with no folder keeps it off.
  if (saveButtonItem_) saveButtonItem_->setEnabled(folder && !contains(originalParents_.lock(), folder));
}

void SaveRootViewController::willMoveToParentViewController(const ControllerPtr& parent) {
  UITableViewController::willMoveToParentViewController(parent);
  refreshStatus();
}

void SaveRootViewController::viewWillAppear(bool animated) {
  UITableViewController::viewWillAppear(animated);
  // folders() runs first because building a top level without a cloud root sets the device root as
  // its folder, and that decides whether the toolbar shows.
  folders();
  if (auto navigation = navigationController()) navigation->setToolbarHidden(!parentItem(), animated);
}

std::vector<std::shared_ptr<UIBarButtonItem>> SaveRootViewController::toolbarItems() const {
  return {UIBarButtonItem::itemWithBarButtonSystemItem(UIBarButtonSystemItem::FlexibleSpace), saveButtonItem_,
          UIBarButtonItem::itemWithBarButtonSystemItem(UIBarButtonSystemItem::FlexibleSpace)};
}

NSInteger SaveRootViewController::numberOfRowsInSection(UITableView& /*tableView*/, NSInteger /*section*/) {
  return static_cast<NSInteger>(folders().size());
}

std::shared_ptr<UITableViewCell> SaveRootViewController::cellForRowAtIndexPath(UITableView& tableView,
                                                                               const NSIndexPath& indexPath) {
  auto cell = std::dynamic_pointer_cast<RecordCell>(tableView.dequeueReusableCellWithIdentifier("Cell"));
  if (!cell) cell = RecordCell::initWithReuseIdentifier("Cell");
  const auto& rows = folders();
  if (indexPath.row >= 0 && static_cast<size_t>(indexPath.row) < rows.size()) cell->setItem(rows[static_cast<size_t>(indexPath.row)]);
  return cell;
}

std::optional<std::shared_ptr<UIView>> SaveRootViewController::viewForHeaderInSection(UITableView& tableView,
                                                                                     NSInteger section) {
  auto header = std::dynamic_pointer_cast<MonthGroupCell>(tableView.dequeueReusableHeaderFooterViewWithIdentifier("Header"));
  if (!header) header = MonthGroupCell::initWithReuseIdentifier("Header");
  updateGroupCell(header, section);
  return std::shared_ptr<UIView>(header);
}

void SaveRootViewController::updateGroupCell(const std::shared_ptr<UIView>& view, NSInteger /*section*/) {
  auto header = std::dynamic_pointer_cast<TableBaseHeaderFooter>(view);
  if (!header) return;
  if (auto folder = parentItem()) {
    header->textLabel()->setText(folder->displayIntro());
    return;
  }
  // At the top the header sums the roots. For example, 12 recordings give the count text, the
  // separator and the summed size, while 0 give the count text alone.
  int64_t count = 0;
  uint64_t bytes = 0;
  for (const auto& root : folders()) {
    count += root->count();
    bytes += root->size();
  }
  const Helper& helper = Helper::shared();
  std::string text = helper.recordingStringWithCount(count);
  if (count != 0) text += RecordsManager::displayComponentsSeparator() + helper.displaySize(bytes);
  header->textLabel()->setText(uppercaseString(text));
}

void SaveRootViewController::didSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) {
  tableView.deselectRowAtIndexPath(indexPath, true);
  const auto& rows = folders();
  if (indexPath.row < 0 || static_cast<size_t>(indexPath.row) >= rows.size()) return;
  auto chooser = chooser_.lock();
  if (!chooser) return;
  // Deeper levels come from the chooser's levelForFolder, so they share its excluded and original
  // parent arrays.
  chooser->pushViewController(chooser->levelForFolder(rows[static_cast<size_t>(indexPath.row)]), true);
}

void SaveRootViewController::addFolderAction() {
  auto folder = parentItem();
  auto chooser = chooser_.lock();
  if (!folder || !chooser) return;
  // This only asks the delegate; the chooser stays presented and no folder is made here.
  if (auto delegate = chooser->saveDelegate()) delegate->addFolder(*chooser, folder);
}

void SaveRootViewController::saveAction() {
  auto folder = parentItem();
  auto chooser = chooser_.lock();
  if (!folder || !chooser) return;
  // The delegate hears moveTo only in the dismissal's completion, and the closure holds the
  // chooser and the folder until then.
  chooser->dismissViewControllerAnimated(true, [chooser, folder] {
    if (auto delegate = chooser->saveDelegate()) delegate->moveTo(*chooser, folder);
  });
}
