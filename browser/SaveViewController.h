#pragma once
// The move-to-folder chooser: a navigation of folder levels shown as a popover (also on a phone),
// opened on the default location's root with a back button to the top level. It never moves or
// creates anything itself: it tells its delegate the chosen folder, or that a new folder is wanted.
//
// Made by create(). Main thread only.
#include <memory>
#include <vector>

#include "browser/SaveViewControllerDelegate.h"
#include "library/RecordItem.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIPopoverPresentationController.h"

class ContentTableViewController;
class SaveRootViewController;
class UIView;

class SaveViewController : public UINavigationController, public UIPopoverPresentationControllerDelegate {
 public:
  using Items = std::vector<RecordItem::Ptr>;
  static std::shared_ptr<SaveViewController> create();

  std::shared_ptr<SaveViewControllerDelegate> saveDelegate() const { return saveDelegate_.lock(); }
  void setSaveDelegate(const std::weak_ptr<SaveViewControllerDelegate>& delegate) { saveDelegate_ = delegate; }
  const Items& items() const { return *items_; }
  // Keeps the items and makes the excluded folders (the folders among them) for every level.
  void setItems(const Items& items);
  const Items& originalParents() const { return *originalParents_; }
  void setOriginalParents(const Items& parents);
  const Items& excludedFolders() const { return *excludedFolders_; }
  // Opens a chooser for a list's "Move to" action: the answer goes to the list (held weakly) through
  // an adapter that the chooser keeps alive; anchored at `anchor`. Returns the chooser.
  static std::shared_ptr<SaveViewController> presentForList(const std::shared_ptr<ContentTableViewController>& list,
                                                            const Items& items, const std::shared_ptr<UIView>& anchor);
  // A folder was made for the chooser: the visible level lists it again and, when `folder` is
  // among its rows, selects that row and scrolls it into view, so the new folder is the one offered.
  void folderDidAdd(const RecordItem::Ptr& folder = nullptr);

  std::optional<UIModalPresentationStyle> adaptivePresentationStyleForPresentationController(
      UIPopoverPresentationController& controller) override;

  // The level pushed for `folder`, with the chooser's arrays.
  std::shared_ptr<SaveRootViewController> levelForFolder(const RecordItem::Ptr& folder);
  const std::shared_ptr<Items>& excludedFoldersArray() const { return excludedFolders_; }
  const std::shared_ptr<Items>& originalParentsArray() const { return originalParents_; }

 private:
  SaveViewController();
  void init();
  std::weak_ptr<SaveViewControllerDelegate> saveDelegate_;
  std::shared_ptr<SaveViewControllerDelegate> keptDelegate_;  // presentForList's adapter
  std::shared_ptr<Items> originalParents_ = std::make_shared<Items>();
  std::shared_ptr<Items> items_ = std::make_shared<Items>();
  std::shared_ptr<Items> excludedFolders_ = std::make_shared<Items>();
};
