/*
 * Presents a navigation of folder levels as a popover to pick a move destination. init pushes a
 * top level and then a level for the starting root. Every level is made by levelForFolder and
 * shares this controller's excluded and original parent arrays by weak pointer. setItems and
 * setOriginalParents rewrite those arrays in place and refresh the pushed levels. Answers go to
 * saveDelegate_, which presentForList backs with an adapter to a list.
 */
#include "browser/SaveViewController.h"

#include <algorithm>

#include "browser/ContentTableViewController.h"
#include "browser/SaveRootViewController.h"
#include "shell/ControllerFactory.h"
#include "library/RecordsManager.h"
#include "library/Settings.h"
#include "shell/NavigationBar.h"
#include "shell/Toolbar.h"

namespace {
constexpr CGFloat kChooserWidth = 320;
constexpr CGFloat kChooserHeight = 344;
}  // namespace

// The navigation bar and toolbar come from the shell's own factories.
SaveViewController::SaveViewController()
    : UINavigationController([] { return std::shared_ptr<UINavigationBar>(NavigationBar::create()); },
                             [] { return std::shared_ptr<UIToolbar>(Toolbar::create()); }) {}

std::shared_ptr<SaveViewController> SaveViewController::create() {
  std::shared_ptr<SaveViewController> chooser(new SaveViewController);
  chooser->init();
  return chooser;
}

void SaveViewController::init() {
  auto self = std::static_pointer_cast<SaveViewController>(shared_from_this());
  setModalPresentationStyle(UIModalPresentationStyle::Popover);
  if (auto popover = popoverPresentationController()) {
    popover->setDelegate(std::weak_ptr<UIPopoverPresentationControllerDelegate>(self));
    popover->setPermittedArrowDirections(UIPopoverArrowDirectionUp | UIPopoverArrowDirectionDown);
  }
  setPreferredContentSize(CGSize{kChooserWidth, kChooserHeight});
  auto top = SaveRootViewController::create(self);
  auto& records = RecordsManager::shared();
  // The cloud root is used when the default location setting equals 1 and a cloud root exists;
  // otherwise the device root is used.
  auto initialRoot = Settings::shared().defaultLocation() == 1 && records.cloudRoot() ? records.cloudRoot() : records.localRoot();
  // The top level goes first, so the starting level's back button returns to it.
  pushViewController(top, false);
  pushViewController(levelForFolder(initialRoot), false);
}

namespace {
// Hands the chooser's answers to the list that opened it, if it still exists.
class ListAnswer : public SaveViewControllerDelegate {
 public:
  explicit ListAnswer(std::weak_ptr<ContentTableViewController> list) : list_(std::move(list)) {}
  void moveTo(SaveViewController& controller, const RecordItem::Ptr& folder) override {
    if (auto list = list_.lock()) list->saveViewControllerMoveTo(controller.items(), folder);
  }
  void addFolder(SaveViewController& controller, const RecordItem::Ptr& folder) override {
    if (auto list = list_.lock()) list->saveViewControllerAddFolder(controller, folder);
  }

 private:
  std::weak_ptr<ContentTableViewController> list_;
};
}  // namespace

std::shared_ptr<SaveViewController> SaveViewController::presentForList(const std::shared_ptr<ContentTableViewController>& list,
                                                                       const Items& items, const std::shared_ptr<UIView>& anchor) {
  auto chooser = create();
  // saveDelegate_ is weak, so keptDelegate_ keeps the adapter alive as long as the chooser. The
  // adapter holds the list weakly, so the chooser does not keep the list alive.
  chooser->keptDelegate_ = std::make_shared<ListAnswer>(list);
  chooser->setSaveDelegate(chooser->keptDelegate_);
  Items parents;
  for (const auto& item : items)
    if (auto parent = item ? item->parent() : nullptr) parents.push_back(parent);
  chooser->setItems(items);
  chooser->setOriginalParents(parents);
  if (auto popover = chooser->popoverPresentationController(); popover && anchor) {
    popover->setSourceView(anchor);
    popover->setSourceRect(anchor->bounds());
  }
  ControllerFactory::presentViewController(chooser, true);
  return chooser;
}

std::shared_ptr<SaveRootViewController> SaveViewController::levelForFolder(const RecordItem::Ptr& folder) {
  auto level = SaveRootViewController::create(std::static_pointer_cast<SaveViewController>(shared_from_this()));
  // The arrays are set before setParentItem, which builds the rows and the button state from them.
  level->setExcludedFolders(excludedFolders_);
  level->setOriginalParents(originalParents_);
  level->setParentItem(folder);
  return level;
}

void SaveViewController::setItems(const Items& items) {
  *items_ = items;
  excludedFolders_->clear();
  for (const auto& item : items)
    if (item && item->isFolder()) excludedFolders_->push_back(item);
  for (const auto& controller : viewControllers())
    if (auto level = std::dynamic_pointer_cast<SaveRootViewController>(controller)) level->reloadData();
}

void SaveViewController::setOriginalParents(const Items& parents) {
  *originalParents_ = parents;
  for (const auto& controller : viewControllers())
    if (auto level = std::dynamic_pointer_cast<SaveRootViewController>(controller)) level->refreshStatus();
}

void SaveViewController::folderDidAdd(const RecordItem::Ptr& folder) {
  // Only the visible level is reloaded.
  auto level = std::dynamic_pointer_cast<SaveRootViewController>(topViewController());
  if (!level) return;
  level->reloadData();
  if (folder) level->selectFolder(folder);
}

std::optional<UIModalPresentationStyle> SaveViewController::adaptivePresentationStyleForPresentationController(
    UIPopoverPresentationController& /*controller*/) {
  // None keeps the popover form where the system would otherwise adapt it, such as on a phone.
  return UIModalPresentationStyle::None;
}
