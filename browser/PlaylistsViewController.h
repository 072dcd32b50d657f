#pragma once
// An ad-hoc playlist of recordings, pushed by a list's play button in edit mode: it plays from its
// first entry once it has appeared, and the user reorders and removes entries (never files).
//
// The playlist is one array (`items`): the list's one section, its candidates, its play list and the
// player's queue are that array itself, so a change here changes the player's queue at once. Rows
// are found again by identity after every change, never by a kept index.
//
// The first play switches the playback panel to its playlists mode (up, down and remove act on
// this list through the template's panel hooks); the mode ends when the screen goes away.
//
// Made by create(items). Main thread only.
#include <memory>
#include <vector>

#include "browser/ContentTableViewController.h"

class PlayingCenter;
class PlayViewController;

class PlaylistsViewController : public ContentTableViewController {
 public:
  static std::shared_ptr<PlaylistsViewController> create(const Items& items);
  ~PlaylistsViewController() override;
  void init() override;

  bool firstActionDidPerform() const { return firstActionDidPerform_; }
  bool isMultipleEditing() const { return isMultipleEditing_; }
  // The playlist, the very array handed to the player.
  const std::shared_ptr<Items>& items() const { return items_; }

  bool canRename() const override { return false; }
  bool isPlaylists() const override { return true; }
  std::vector<std::shared_ptr<UIBarButtonItem>> toolbarItems() const override { return {}; }
  void willMoveToParentViewController(const ControllerPtr& parent) override;
  void viewDidAppear(bool animated) override;
  void loadData();
  bool canMoveRowAtIndexPath(UITableView&, const NSIndexPath&) override { return true; }
  bool moveRowAtIndexPath(UITableView& tableView, const NSIndexPath& from, const NSIndexPath& to) override;
  std::shared_ptr<UITableViewCell> cellForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
  void updateGroupCell(const std::shared_ptr<UIView>& header, NSInteger section) override;
  std::vector<std::shared_ptr<UITableViewRowAction>> tableViewRowActions(CGFloat rowHeight,
                                                                         const RecordItem::Ptr& item) override;
  // In edit mode a row's editing control removes its entry, as its one row action does.
  void commitEditingStyle(UITableView& tableView, UITableViewCellEditingStyle style, const NSIndexPath& indexPath) override;
  void didSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
  void didEndEditingRowAtIndexPath(UITableView& tableView, const std::optional<NSIndexPath>& indexPath) override;
  void beginEdit() override;
  void endEdit() override;
  void moveUp(const RecordItem::Ptr& item) override;
  void moveDown(const RecordItem::Ptr& item) override;
  void remove(const RecordItem::Ptr& item) override;
  // Delete takes the entries off the playlist; their files stay.
  void removeByKey(const Items& items) override {
    for (const auto& item : items) remove(item);
  }
  void themeDidChange() override;
  // The peek of a row offers "Share" and "Remove" (the playlist never changes files).
  std::vector<std::shared_ptr<UIPreviewAction>> previewWithItem(const RecordItem::Ptr& item) override;
  // The kept row-action images (null before the first row actions are made).
  static std::shared_ptr<UIImage> removePattern();
  static std::shared_ptr<UIImage> sharePattern();

  void selectAndPlayFirst();
  void reselectCurrentItem();
  static constexpr double kFirstPlayDelay = 0.1;

 private:
  PlaylistsViewController() = default;
  // The row of `item` in the shared array now (by identity).
  std::optional<size_t> rowOf(const RecordItem::Ptr& item) const;
  void moveItem(const RecordItem::Ptr& item, int delta);

  bool firstActionDidPerform_ = false;
  bool isMultipleEditing_ = false;
  bool loaded_ = false;
  // The panel this screen put into playlists mode and the player it plays on, held weakly: a
  // screen outliving them at exit has nothing to switch back.
  std::weak_ptr<PlayViewController> playlistsPanel_;
  std::weak_ptr<PlayingCenter> playlistsPlayer_;
  std::shared_ptr<Items> items_ = std::make_shared<Items>();
};
