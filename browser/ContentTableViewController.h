#pragma once
// The list template every library list derives from: groups of RecordItem rows (table sections)
// under a search bar that appears on the first pull past the top, tap-to-play with the whole list as
// the player's queue, an edit mode with a bottom toolbar, swipe row actions, renaming in place,
// batch changes (trash, put back, remove, move), the action sheets and their hand-offs, the edit
// jobs they start and the peek preview. The template never loads items: a subclass fills
// recordsSearchRef, rebuilds recordsGroupArray in searchWithKey (keeping only what maskWithKey
// accepts), calls generatePlayRecords and reloads the table; it supplies the cells.
//
// While it is the list on screen it is the playback panel's delegate, and the panel forwards the
// player's events to it.
//
// Made by a static factory: init() finishes the set-up (it hands the screen out as delegate).
// Main thread only, except the photo-library answer of saveToAlbum.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "browser/ContentViewProtocol.h"
#include "browser/RecordGroups.h"
#include "browser/RecordCellDelegate.h"
#include "library/RecordItem.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/uikit/UIDocumentPickerViewController.h"
#include "platform/uikit/UIPreviewAction.h"
#include "platform/uikit/UISearchBar.h"
#include "platform/uikit/UITableViewController.h"
#include "platform/uikit/UIViewControllerPreviewing.h"
#include "screens/EffectViewControllerDataSource.h"
#include "screens/MergeViewControllerDelegate.h"
#include "screens/MixViewControllerDelegate.h"
#include "screens/PlayViewControllerDelegate.h"
#include "shell/ReminderViewControllerDelegate.h"

class ContentTableViewController;
class Editor;
class GroupViewController;
class SaveViewController;
class UIAlertController;
class UIBarButtonItem;
class UIGestureRecognizer;
class UITableViewRowAction;
enum EditorJobType : uint64_t;

// Answers the peek actions of a folder screen pushed from a list.
class ContentTableViewControllerDataSource {
 public:
  virtual ~ContentTableViewControllerDataSource() = default;
  virtual std::vector<std::shared_ptr<UIPreviewAction>> previewWithItem(ContentTableViewController& controller,
                                                                       const RecordItem::Ptr& item) = 0;
};

class ContentTableViewController : public UITableViewController,
                                   public ContentViewProtocol,
                                   public UISearchBarDelegate,
                                   public PlayViewControllerDelegate,
                                   public ReminderViewControllerDelegate,
                                   public UIDocumentPickerDelegate,
                                   public RecordCellDelegate,
                                   public UIViewControllerPreviewingDelegate,
                                   public EffectViewControllerDataSource,
                                   public MergeViewControllerDelegate,
                                   public MixViewControllerDelegate {
 public:
  using Items = std::vector<RecordItem::Ptr>;
  using Groups = RecordGroups;
  using BarItems = std::vector<std::shared_ptr<UIBarButtonItem>>;

  // A template list (tests); subclasses make themselves the same way: construct, then init().
  static std::shared_ptr<ContentTableViewController> create();
  ~ContentTableViewController() override;
  // The set-up: tint, bars, toolbar items, search bar, table metrics, long press, theme.
  virtual void init();

  // --- Stored properties ---
  bool onEditing() const { return onEditing_; }
  void setOnEditing(bool onEditing) { onEditing_ = onEditing; }
  virtual bool isPlaylists() const { return false; }
  std::shared_ptr<ContentTableViewControllerDataSource> dataSource() const { return dataSource_.lock(); }
  void setDataSource(const std::weak_ptr<ContentTableViewControllerDataSource>& dataSource) { dataSource_ = dataSource; }
  Groups& recordsGroupArray() { return recordsGroupArray_; }
  Items& recordsSearchRef() { return *recordsSearchRef_; }
  // The queue handed to the player: the very array, shared, so the player sees the list's changes.
  // It is one array for the list's life, changed in place (generatePlayRecords too), so a queue the
  // player took earlier never goes stale.
  const std::shared_ptr<Items>& playRecords() const { return playRecords_; }
  const BarItems& rightBarButtonItems() const { return rightBarButtonItems_; }
  const std::shared_ptr<UIBarButtonItem>& trashButtonItem() const { return trashButtonItem_; }
  const std::shared_ptr<UISearchBar>& searchBar() const { return searchBar_; }
  const std::shared_ptr<UIBarButtonItem>& editBarButtonItem() const { return editBarButtonItem_; }
  const std::shared_ptr<UIBarButtonItem>& doneBarButtonItem() const { return doneBarButtonItem_; }
  const std::shared_ptr<UIBarButtonItem>& playButtonItem() const { return playButtonItem_; }
  const std::shared_ptr<UIBarButtonItem>& shareButtonItem() const { return shareButtonItem_; }
  const std::shared_ptr<UIBarButtonItem>& actionButtonItem() const { return actionButtonItem_; }
  const std::vector<std::string>& convertFormats() const { return convertFormats_; }
  std::shared_ptr<UIViewControllerPreviewing> previewingContext() const { return previewingContext_.lock(); }
  const std::shared_ptr<UIDocumentPickerViewController>& documentPicker() const { return documentPicker_; }
  RecordItem::Ptr withItem() const { return withItem_.lock(); }

  // --- Content protocol (the template's answers) ---
  void didShowViewController(bool animated) override;

  // --- Bars and container ---
  void setTitle(const std::string& title) override;
  void setRightBarButtonItems(BarItems items);
  void willMoveToParentViewController(const ControllerPtr& parent) override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void traitCollectionDidChange(const UITraitCollection& previous) override;
  static std::shared_ptr<UIBarButtonItem> createFlexibleBarButtonItem();
  static std::shared_ptr<UIBarButtonItem> createFixedBarButtonItem();
  void disableSearch();

  // --- Index helpers ---
  RecordItem::Ptr itemForIndexPath(const NSIndexPath& indexPath) const;
  Items itemsForIndexPaths(const std::vector<NSIndexPath>& indexPaths) const;
  std::optional<NSIndexPath> indexPathForItem(const RecordItem::Ptr& item) const;
  void visableIndexPathIfNeed(const NSIndexPath& indexPath) { visableIndexPathIfNeed(indexPath, true); }
  void visableIndexPathIfNeed(const NSIndexPath& indexPath, bool animated);

  // --- Search ---
  std::string searchKey() const;
  void research();
  static bool maskWithKey(const std::string& key, const RecordItem::Ptr& item);
  // Rebuilds the groups for the key (nullopt: no filter); the template's does nothing.
  virtual void searchWithKey(const std::optional<std::string>& /*key*/) {}
  void searchBarTextDidBeginEditing(UISearchBar& searchBar) override;
  void searchBarTextDidEndEditing(UISearchBar& searchBar) override;
  void textDidChange(UISearchBar& searchBar, const std::string& searchText) override;
  void searchBarSearchButtonClicked(UISearchBar& searchBar) override;
  void searchBarCancelButtonClicked(UISearchBar& searchBar) override;
  void scrollViewDidScroll(UIScrollView& scrollView) override;
  // Find (Ctrl+F) shows the search bar at the list's top and starts typing in it. Delete removes
  // the selected rows the list's own way (removeByKey), unless the list is under a presentation.
  bool handleKeyInput(UIKeyInput key) override;
  // What Delete does to the selected items: this list moves them to the trash.
  virtual void removeByKey(const Items& items) { moveToTrash(items); }
  // Whether the list is in the window's topmost presentation (nothing is presented over it).
  bool isOnTop();

  // --- Table data ---
  NSInteger numberOfSectionsInTableView(UITableView& tableView) override;
  NSInteger numberOfRowsInSection(UITableView& tableView, NSInteger section) override;
  std::optional<std::shared_ptr<UIView>> viewForHeaderInSection(UITableView& tableView, NSInteger section) override;
  virtual void updateGroupCell(const std::shared_ptr<UIView>& /*header*/, NSInteger /*section*/) {}
  // A section header's summary: "N recordings", with the items' total size when there are any.
  static std::string groupSummary(const Items& group);
  void generatePlayRecords();
  // Where a row for `item` goes in `group` when the folder's display order puts it at `index`: a
  // valid row of the group even while a search filter hides some of the folder's children
  // (nullopt when the search key hides the item itself).
  std::optional<size_t> rowForInsertedItem(const RecordItem::Ptr& item, size_t group, size_t index) const;

  // --- Selection ---
  void didSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
  void didDeselectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;

  // --- Theme ---
  virtual void themeDidChange();

  // --- Overridable answers ---
  virtual bool canRename() const { return true; }
  virtual bool canMove() const { return true; }

  // --- Edit mode (ContentTableViewControllerEditing.cpp) ---
  virtual void beginEdit();
  virtual void endEdit();
  std::vector<std::shared_ptr<UIBarButtonItem>> toolbarItems() const override;
  virtual void enabledBarButtonItems(bool enabled);
  void enabledRecordBarButtonItems();
  void playSelectedIndexPaths();
  void shareSelectedIndexPaths();
  void actionSelectedIndexPaths();
  void trashSelectedIndexPaths();
  // Pushes a playlist of the recordings among `items` (nothing for folders only).
  void play(const Items& items);

  // --- Swipe actions and renaming ---
  UITableViewCellEditingStyle editingStyleForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
  void commitEditingStyle(UITableView&, UITableViewCellEditingStyle, const NSIndexPath&) override {}
  std::vector<std::shared_ptr<UITableViewRowAction>> editActionsForRowAtIndexPath(UITableView& tableView,
                                                                                 const NSIndexPath& indexPath) override;
  virtual std::vector<std::shared_ptr<UITableViewRowAction>> tableViewRowActions(CGFloat rowHeight,
                                                                                 const RecordItem::Ptr& item);
  void willBeginEditingRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
  void handleLongPress(UIGestureRecognizer& recognizer);
  void rename(const RecordItem::Ptr& item);

  // --- Batch changes ---
  enum BatchType : int64_t { BatchTrash = 0, BatchPutBack = 1, BatchRemove = 2, BatchMove = 3 };
  virtual void moveToTrash(const Items& items);
  virtual void batchRemoveActionWithType(int64_t type, const Items& items);
  // Returns the items whose change failed: their rows stay, and the user is told which they are.
  virtual Items batchRemoveActionWithType(int64_t type, const Items& items, const RecordItem::Ptr& parent);
  virtual void moveUp(const RecordItem::Ptr& /*item*/) {}
  virtual void moveDown(const RecordItem::Ptr& /*item*/) {}
  virtual void remove(const RecordItem::Ptr& /*item*/) {}
  // The names that the last batch change could not change (shown in an alert).
  const std::vector<std::string>& lastBatchFailures() const { return lastBatchFailures_; }

  // --- Action sheets and hand-offs (ContentTableViewControllerActions.cpp) ---
  // The main sheet; returns it (null when none is shown).
  std::shared_ptr<UIAlertController> action(const Items& items);
  std::shared_ptr<UIAlertController> moreAction(const RecordItem::Ptr& item);
  void share(const Items& items);
  void sendWatch(const RecordItem::Ptr& item);
  void reminder(const RecordItem::Ptr& item);
  void addReminder(ReminderViewController& controller, const Reminder& reminder, const RecordItem::Ptr& item) override;
  void modifyReminder(ReminderViewController& controller, const Reminder& reminder, const RecordItem::Ptr& item) override;
  void moveTo(const Items& items);
  // The move chooser's answer: moves `items` into `folder`.
  void saveViewControllerMoveTo(const Items& items, const RecordItem::Ptr& folder);
  // The chooser asks for a new folder inside `folder`; a folder list answers, the template does not.
  virtual void saveViewControllerAddFolder(SaveViewController& /*chooser*/, const RecordItem::Ptr& /*folder*/) {}
  void convertToText(const RecordItem::Ptr& item);
  void trim(const RecordItem::Ptr& item);
  void splitRecord(const RecordItem::Ptr& item);
  // Whether the "Text" row may be offered for the recording: a known duration of at most 40 s (an
  // unknown one is read from the file first) and a speech recogniser available for the locale.
  static bool canTranscribe(const RecordItem::Ptr& item);
  // Whether the watch row may be offered for the recording.
  static bool canSendWatch(const RecordItem::Ptr& item);

  // --- Peek and player events (ContentTableViewControllerPlayer.cpp) ---
  std::shared_ptr<UIViewController> viewControllerForLocation(const std::shared_ptr<UIViewControllerPreviewing>& context,
                                                              CGPoint location) override;
  void commitViewController(const std::shared_ptr<UIViewControllerPreviewing>& context,
                            const std::shared_ptr<UIViewController>& viewController) override;
  virtual std::shared_ptr<UIViewController> folderViewControllerWithItem(const RecordItem::Ptr& /*item*/) {
    return nullptr;
  }
  // The peek screen's actions for a recording.
  virtual std::vector<std::shared_ptr<UIPreviewAction>> previewWithItem(const RecordItem::Ptr& item);
  // The peek screen asks for the actions of the player's current item: the list's own.
  std::vector<std::shared_ptr<UIPreviewAction>> previewWithItem(EffectViewController& controller,
                                                                const RecordItem::Ptr& item) override;
  void playingItem(PlayViewController* panel, const std::shared_ptr<RecordItem>& item, PlayViewAction action) override;
  void playingItemDidChange(PlayViewController* panel, const std::shared_ptr<RecordItem>& item) override;
  void playingItemNeedReload(PlayViewController* panel, const std::shared_ptr<RecordItem>& item) override;
  void playViewControllerWillHide(PlayViewController* panel) override;
  void playerDidPlay(PlayerBase* player) override;
  void playerDidPause(PlayerBase* player) override;
  void playerDidStop(PlayerBase* player) override;
  void updatePlayingStatus() override;
  // The play button of a row's cell.
  void actionWithItem(RecordCell& cell, const RecordItem::Ptr& item) override;

  // --- Edit jobs (ContentTableViewControllerJobs.cpp) ---
  void saveToAlbum(const Items& items);
  std::shared_ptr<UIAlertController> convertTo(const Items& items);
  void convertToFormat(const std::string& format, const Items& items);
  std::shared_ptr<UIAlertController> voiceChanger(const RecordItem::Ptr& item);
  void voiceChangerWithPitchShift(float pitchShift, const RecordItem::Ptr& item);
  void ringtone(const RecordItem::Ptr& item);
  std::shared_ptr<UIAlertController> volumeZoom(const RecordItem::Ptr& item);
  void volumeZoomWithMultiple(float multiple, const RecordItem::Ptr& item);
  void adjustSpeed(const RecordItem::Ptr& item);
  // The speed chooser's OK: a speed of exactly 1 starts nothing.
  void okButtonClick(const RecordItem::Ptr& item, float speed);
  void adjustSpeedWithScale(float scale, const RecordItem::Ptr& item);
  // One item: the document picker for the second input; two or more recordings: the merge or mix
  // screen with them, which reports back below.
  void mergeRecords(const Items& items);
  void mixRecords(const Items& items);
  // The merge and mix screens' answers: their items in the order the user left them (picked files
  // included), the mix's volumes, alignment and reference.
  void mergeViewControllerDidDone(MergeViewController& controller) override;
  void mixViewControllerDidDone(MixViewController& controller, bool isAlign, int64_t resultIndex) override;
  void mergeViewControllerDidDone(const Items& items);
  void mixViewControllerDidDone(const Items& items, const std::vector<double>& params, bool isAlign,
                                int64_t resultIndex);
  void selectRecord(uint64_t kind);
  void didPickDocumentAtURL(UIDocumentPickerViewController& controller, const std::filesystem::path& url) override;
  void documentPickerWasCancelled(UIDocumentPickerViewController& controller) override;
  // The one rule for where a merge or mix result is filed, whichever screen started it: beside
  // `items[preferred]` when it lies in the library, else beside the first of `items` that does (a
  // picked file never does), else beside a stand-in named like `items[preferred]` in the folder on
  // screen. Null when there is neither.
  RecordItem::Ptr jobBaseItem(const Items& items, size_t preferred);

  // A row action's pattern image: the named image (in the theme's tint when `tinted`) drawn to its
  // own width and the row's height; null when there is no such image.
  static std::shared_ptr<UIImage> makeRowActionPattern(const std::string& name, CGFloat height, bool tinted);
  // The background of a row action drawn by `image` (light grey without one).
  static UIColor rowActionColor(const std::shared_ptr<UIImage>& image);

  // A table update whose counts do not add up fails loudly (the default, and always in tests); with
  // false, the running application logs it and reloads the table instead of aborting.
  static void setUpdateFailuresAreFatal(bool fatal);

 protected:
  ContentTableViewController() = default;
  // Presents a sheet or popover screen anchored to the navigation bar.
  void presentAnchored(const std::shared_ptr<UIViewController>& controller);
  // The anchor of sheets and popovers: the navigation bar (or the table without one).
  std::shared_ptr<UIView> anchorView();
  void reloadRowWithoutAnimation(const NSIndexPath& indexPath);
  void reloadCell(const NSIndexPath& indexPath);
  // Starts a job with the shared runner.
  void runJob(const std::shared_ptr<Editor>& editor, EditorJobType type, const Items& items);
  // Ends a batch of table updates; see setUpdateFailuresAreFatal.
  void endUpdatesChecked();
  static Items recordingsAmong(const Items& items);
  // A list whose candidates and play list are an array held elsewhere (the playlist's) shares it.
  void shareRecordsSearchRef(const std::shared_ptr<Items>& items) { recordsSearchRef_ = items; }
  void sharePlayRecords(const std::shared_ptr<Items>& items) { playRecords_ = items; }
  // Makes the trash pattern of the row actions again in the theme's tint, when it exists.
  static void refreshTrashPattern();
  // Applies one batch change to one item; whether it succeeded.
  static bool applyBatchChange(int64_t type, const RecordItem::Ptr& item, const RecordItem::Ptr& parent);
  void showBatchFailures();
  // The library home the screen is embedded in (or moving into); null elsewhere.
  std::shared_ptr<GroupViewController> home() const;

 private:
  bool onEditing_ = false;
  std::weak_ptr<ContentTableViewControllerDataSource> dataSource_;
  Groups recordsGroupArray_;
  std::shared_ptr<Items> recordsSearchRef_ = std::make_shared<Items>();
  std::shared_ptr<Items> playRecords_ = std::make_shared<Items>();
  BarItems rightBarButtonItems_;
  std::shared_ptr<UIBarButtonItem> trashButtonItem_;
  std::shared_ptr<UISearchBar> searchBar_;
  std::shared_ptr<UIBarButtonItem> editBarButtonItem_;
  std::shared_ptr<UIBarButtonItem> doneBarButtonItem_;
  std::shared_ptr<UIBarButtonItem> playButtonItem_;
  std::shared_ptr<UIBarButtonItem> shareButtonItem_;
  std::shared_ptr<UIBarButtonItem> actionButtonItem_;
  std::vector<std::string> convertFormats_;
  std::weak_ptr<UIViewControllerPreviewing> previewingContext_;
  std::shared_ptr<UIDocumentPickerViewController> documentPicker_;
  std::weak_ptr<RecordItem> withItem_;
  std::vector<std::string> lastBatchFailures_;
  // The speed chooser's answer carrier for the recording it was opened on (the chooser holds it weakly).
  std::shared_ptr<void> speedChoice_;
  std::shared_ptr<NSNotificationCenter::Token> themeObserver_;
  bool searchInstalled_ = false;
  // The parent named by the last willMoveToParentViewController (it is not the parent yet then).
  std::weak_ptr<UIViewController> incomingParent_;
};
