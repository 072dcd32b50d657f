// The list template's peek preview, its answers to the playback panel, the player events the panel
// forwards, and the play button of its rows.
#include <algorithm>

#include "audio/PlayingCenter.h"
#include "browser/ContentTableViewController.h"
#include "browser/RecordCell.h"
#include "platform/foundation/NSLocalizedString.h"
#include "platform/uikit/UINavigationController.h"
#include "screens/EffectViewController.h"
#include "shell/ControllerFactory.h"
#include "shell/MainViewController.h"

namespace {
bool forceTouchAvailable(const UITraitCollection& traits) {
  return traits.forceTouchCapability == UIForceTouchCapability::Available;
}

// Makes `item` the player's current item from `queue` and starts it.
void playFromQueue(const std::shared_ptr<ContentTableViewController::Items>& queue, const RecordItem::Ptr& item, bool start) {
  // The queue is installed even when the item is not in it; then nothing starts.
  auto player = PlayingCenter::shared();
  player->setItems(queue);
  auto found = std::find(queue->begin(), queue->end(), item);
  if (found != queue->end()) player->playWithIndex(found - queue->begin(), start);
}
}  // namespace

// --- Peek registration ---

void ContentTableViewController::viewWillAppear(bool animated) {
  UITableViewController::viewWillAppear(animated);
  // Registers for peek only once, and only on hardware that reports force touch.
  if (!previewingContext() && forceTouchAvailable(traitCollection()))
    previewingContext_ = registerForPreviewingWithDelegate(
        std::static_pointer_cast<ContentTableViewController>(shared_from_this()), view());
}

void ContentTableViewController::viewWillDisappear(bool animated) {
  UITableViewController::viewWillDisappear(animated);
  // Unregistering while off screen keeps a hidden list from answering presses. viewWillAppear
  // registers it again.
  if (auto context = previewingContext()) unregisterForPreviewingWithContext(context);
  previewingContext_.reset();
}

void ContentTableViewController::traitCollectionDidChange(const UITraitCollection& previous) {
  UITableViewController::traitCollectionDidChange(previous);
  // Registration follows the force-touch capability, so turning it off in settings removes peek
  // and turning it on restores it.
  if (forceTouchAvailable(traitCollection())) {
    if (!previewingContext())
      previewingContext_ = registerForPreviewingWithDelegate(
          std::static_pointer_cast<ContentTableViewController>(shared_from_this()), view());
  } else {
    if (auto context = previewingContext()) unregisterForPreviewingWithContext(context);
    previewingContext_.reset();
  }
}

// --- Peek and pop ---

std::shared_ptr<UIViewController> ContentTableViewController::viewControllerForLocation(
    const std::shared_ptr<UIViewControllerPreviewing>& context, CGPoint location) {
  auto table = tableView();
  // No peek in edit mode. The pressed cell's frame becomes the source rect that stays sharp.
  if (table->isEditing()) return nullptr;
  auto indexPath = table->indexPathForRowAtPoint(location);
  if (!indexPath) return nullptr;
  auto item = itemForIndexPath(*indexPath);
  if (!item) return nullptr;
  if (auto cell = table->cellForRowAtIndexPath(*indexPath)) context->setSourceRect(cell->frame());
  // For a folder, both the pressed row and any selected row are deselected, and the folder's list
  // is the preview.
  if (item->isFolder()) {
    table->deselectRowAtIndexPath(*indexPath, false);
    if (auto selected = table->indexPathForSelectedRow()) table->deselectRowAtIndexPath(*selected, false);
    return folderViewControllerWithItem(item);
  }
  // A recording: the peek screen, playing the pressed recording at once. It pauses on its way out
  // only when nothing played before the press.
  table->selectRowAtIndexPath(*indexPath, false, UITableViewScrollPosition::None);
  auto preview = EffectViewController::init();
  preview->setDataSource(std::static_pointer_cast<ContentTableViewController>(shared_from_this()));
  auto player = PlayingCenter::shared();
  preview->setAutoPuase(!player->isPlaying());
  const auto& queue = playRecords();
  // The current item resumes. An item in the list's queue plays from there, so playback continues
  // through the list. Any other item plays alone.
  if (player->currentItem() == item)
    player->play();
  else if (queue && std::find(queue->begin(), queue->end(), item) != queue->end())
    playFromQueue(queue, item, true);
  else
    playFromQueue(std::make_shared<Items>(Items{item}), item, true);
  return preview;
}

void ContentTableViewController::commitViewController(const std::shared_ptr<UIViewControllerPreviewing>& /*context*/,
                                                      const std::shared_ptr<UIViewController>& viewController) {
  // Popping a folder's preview shows its list via showViewController.
  if (!viewController) return;
  if (auto preview = std::dynamic_pointer_cast<EffectViewController>(viewController)) {
    // Popping a recording's preview opens the playback panel on what plays; the preview goes
    // without pausing it.
    preview->dismissViewControllerAnimated(false);
    ControllerFactory::mainViewController()->showPlayView(true);
    // Afterwards the row of the item that plays is scrolled to, if it is in this list.
    if (auto current = PlayingCenter::shared()->currentItem())
      if (auto indexPath = indexPathForItem(current)) visableIndexPathIfNeed(*indexPath);
    return;
  }
  showViewController(viewController, nullptr);
}

std::vector<std::shared_ptr<UIPreviewAction>> ContentTableViewController::previewWithItem(EffectViewController& /*controller*/,
                                                                                         const RecordItem::Ptr& item) {
  // The preview's delegate form forwards to the item-only form.
  return previewWithItem(item);
}

std::vector<std::shared_ptr<UIPreviewAction>> ContentTableViewController::previewWithItem(const RecordItem::Ptr& item) {
  // The actions are Share, then Rename (Edit for reminders) only when the list can rename, then
  // MoveToTrash and More. Each holds the list weakly.
  std::vector<std::shared_ptr<UIPreviewAction>> actions;
  if (!item) return actions;
  std::weak_ptr<ContentTableViewController> weak = std::static_pointer_cast<ContentTableViewController>(shared_from_this());
  auto add = [&](const std::string& key, std::function<void(ContentTableViewController&)> body) {
    actions.push_back(UIPreviewAction::actionWithTitle(NSLocalizedString(key), UIPreviewActionStyle::Default,
                                                       [weak, body](UIPreviewAction&, const auto&) {
                                                         if (auto list = weak.lock()) body(*list);
                                                       }));
  };
  add("Share", [item](ContentTableViewController& l) { l.share({item}); });
  if (canRename()) add(item->isReminder() ? "Edit" : "Rename", [item](ContentTableViewController& l) { l.rename(item); });
  add("MoveToTrash", [item](ContentTableViewController& l) { l.moveToTrash({item}); });
  add("More", [item](ContentTableViewController& l) { l.action({item}); });
  return actions;
}

// --- Playback panel ---

void ContentTableViewController::playingItem(PlayViewController* /*panel*/, const std::shared_ptr<RecordItem>& item,
                                             PlayViewAction needAction) {
  // Items not in this list are ignored. The row is resolved from its index path, so this list's
  // own item instance gets the action. Actions not listed are ignored.
  auto indexPath = indexPathForItem(item);
  if (!indexPath) return;
  auto row = itemForIndexPath(*indexPath);
  if (!row) return;
  switch (needAction) {
    case PlayViewActionShare: share({row}); break;
    case PlayViewActionRename: rename(row); break;
    case PlayViewActionOperate: action({row}); break;
    case PlayViewActionTrash: moveToTrash({row}); break;
    case PlayViewActionUp: moveUp(row); break;
    case PlayViewActionDown: moveDown(row); break;
    case PlayViewActionRemove: remove(row); break;
    default: break;
  }
}

void ContentTableViewController::playingItemDidChange(PlayViewController* /*panel*/, const std::shared_ptr<RecordItem>& item) {
  auto indexPath = indexPathForItem(item);
  if (!indexPath) return;
  // The new item's row is selected with animation and scrolled to.
  tableView()->selectRowAtIndexPath(*indexPath, true, UITableViewScrollPosition::None);
  visableIndexPathIfNeed(*indexPath);
}

void ContentTableViewController::playingItemNeedReload(PlayViewController* /*panel*/, const std::shared_ptr<RecordItem>& item) {
  if (auto indexPath = indexPathForItem(item)) reloadCell(*indexPath);
}

void ContentTableViewController::playViewControllerWillHide(PlayViewController* /*panel*/) {
  auto table = tableView();
  if (table->isEditing()) return;
  // In edit mode the selection is the batch selection, so it is kept; otherwise hiding the panel
  // clears it.
  if (auto selected = table->indexPathForSelectedRow()) table->deselectRowAtIndexPath(*selected, true);
}

// --- Player events ---

void ContentTableViewController::playerDidPlay(PlayerBase* /*player*/) { updatePlayingStatus(); }

void ContentTableViewController::playerDidPause(PlayerBase* /*player*/) { updatePlayingStatus(); }

void ContentTableViewController::playerDidStop(PlayerBase* /*player*/) {
  auto table = tableView();
  if (table->isEditing()) return;
  // The same rule as the panel hiding: stopping clears the selection except in edit mode.
  if (auto selected = table->indexPathForSelectedRow()) table->deselectRowAtIndexPath(*selected, true);
}

void ContentTableViewController::updatePlayingStatus() {
  // Only visible cells are updated here.
  for (const auto& cell : tableView()->visibleCells())
    if (auto recordCell = std::dynamic_pointer_cast<RecordCell>(cell)) recordCell->updatePlayingStatus();
}

// --- The row's play button ---

void ContentTableViewController::actionWithItem(RecordCell& cell, const RecordItem::Ptr& item) {
  // A folder's button acts like tapping its row. A recording that is playing is paused. Any other
  // recording is brought on screen, the play panel shown, and playback started from the list's
  // play queue; if the item is not in that queue, nothing starts.
  auto table = tableView();
  auto indexPath = table->indexPathForCell(&cell);
  if (!indexPath || !item) return;
  auto refresh = [&] { cell.updatePlayingStatus(); };
  if (item->isFolder()) {
    didSelectRowAtIndexPath(*table, *indexPath);
    return;
  }
  auto player = PlayingCenter::shared();
  if (player->currentItem() == item && player->isPlaying()) {
    player->pause();
    refresh();
    return;
  }
  visableIndexPathIfNeed(*indexPath);
  ControllerFactory::mainViewController()->showPlayView(true);
  playFromQueue(playRecords(), item, true);
  refresh();
}
