#pragma once
// The music collection's list shown inside a media picker on the desktop: every song below the XDG
// music folder by title; a tap (or Return on the selected row) picks it, Cancel or Escape cancels,
// Up and Down move the selection.
//
// Main thread only.
#include <memory>
#include <vector>

#include "platform/uikit/MPMediaPickerController.h"
#include "platform/uikit/UITableViewController.h"

class MediaChooserViewController : public UITableViewController {
 public:
  MediaChooserViewController() : UITableViewController(UITableViewStyle::Plain) {}
  static std::shared_ptr<MediaChooserViewController> create(const std::shared_ptr<MPMediaPickerController>& picker);
  // Shows the list inside the picker (a navigation with Cancel).
  static void showInPicker(const std::shared_ptr<MPMediaPickerController>& picker);
  static void installDesktopChooser();

  const std::vector<std::shared_ptr<MPMediaItem>>& songs() const { return songs_; }
  void choose(size_t index);

  void loadView() override;
  NSInteger numberOfRowsInSection(UITableView& tableView, NSInteger section) override;
  std::shared_ptr<UITableViewCell> cellForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
  void didSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
  bool handleKeyInput(UIKeyInput key) override;

 private:
  std::weak_ptr<MPMediaPickerController> picker_;
  std::vector<std::shared_ptr<MPMediaItem>> songs_;
};
