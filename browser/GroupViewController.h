#pragma once
// The library home: the root of the main navigation stack. A segmented control across its top
// chooses the part of the library shown below it (device folder, cloud folder, reminders, moments,
// calendar, trash); the content screen of that part is made anew at every switch and embedded.
// The home also decides where new items go: recordings, edit results and imports are filed into the
// folder of the topmost content screen that accepts insertions, and that screen is told of the row.
//
// Exactly one exists (ControllerFactory::groupViewController), made with create().
// Main thread only.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "browser/ContentViewProtocol.h"
#include "library/RecordItem.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UISegmentedControl.h"
#include "platform/uikit/UIViewController.h"

class GroupViewController : public UIViewController {
 public:
  // What importRecord did with a file, so that the caller knows what may be deleted.
  enum class ImportResult {
    Imported,     // filed into the library
    Unsupported,  // not a regular file with a supported extension: left where it is
    Failed,       // supported, but it could not be filed: left where it is
  };

  // The parts of the library, in segment order (Cloud only when the cloud root exists).
  enum class Segment { Device, Cloud, Reminders, Moments, Calendar, Trash };

  // Builds the home: segments, settings button, the first content screen.
  static std::shared_ptr<GroupViewController> create();
  ~GroupViewController() override;

  bool settingHidden() const { return settingHidden_; }
  // The settings button is enabled exactly when not hidden; hiding also pops a pushed settings list.
  void setSettingHidden(bool hidden);
  bool isTrashEmpty() const { return isTrashEmpty_; }
  std::shared_ptr<UIViewController> contentViewController() const { return contentViewController_; }
  const std::shared_ptr<UISegmentedControl>& segmentedControl() const { return segmentedControl_; }
  const std::shared_ptr<UIBarButtonItem>& settingsButtonItem() const { return settingsButtonItem_; }
  // The part of the library a segment index stands for (nullopt outside the control).
  std::optional<Segment> segmentAtIndex(NSInteger index) const;

  // The folder new recordings and imports go into: that of the topmost screen that accepts
  // insertions, else the local root.
  RecordItem::Ptr parentItem();
  // The recording panel shows under the top screen of the main navigation.
  bool canRecording();
  // Announces a new child of parentItem() to the screen that accepts insertions; selected unless
  // that screen's table is editing (or it has none).
  void insertItem(const RecordItem::Ptr& item, size_t index);
  void insertItem(const RecordItem::Ptr& item, size_t index, bool selected);
  // The topmost screen of the main navigation (the home standing for its embedded screen) that
  // accepts insertions; null when none does.
  std::shared_ptr<ContentViewProtocol> veiwControllerWithSelector();

  // Files a file (a file URL or an absolute path) into parentItem(). Files in the application's
  // own hand-over folders (Import, the private temporary folder) are moved; any other file is
  // copied, so that a file opened from elsewhere stays with its owner. Only regular files (no
  // links, folders or devices) with a supported extension are taken.
  ImportResult importRecord(const std::string& url);

  void selectItemWithKey(const std::string& key);
  void playOrPauseItemWithKey(const std::string& key);
  void defaultLocationIfNeed();
  void gotoMoments();
  void updateTrashEmptyIfNeeded(bool empty);
  // Forwarded to the embedded screen.
  void didShowViewController(bool animated);
  std::vector<std::shared_ptr<UIBarButtonItem>> toolbarItems() const override;

  void settingsAction();
  void valueChangedAction();
  void themeDidChange();

 private:
  void init();
  void contentWithIndex(NSInteger index);
  std::shared_ptr<UIViewController> makeContent(Segment segment);
  bool hasCloudSegment() const;
  std::optional<NSInteger> indexOfSegment(Segment segment) const;

  bool settingHidden_ = false;
  bool isTrashEmpty_ = true;
  std::shared_ptr<UIViewController> contentViewController_;
  std::shared_ptr<UISegmentedControl> segmentedControl_;
  std::shared_ptr<UIBarButtonItem> settingsButtonItem_;
  std::vector<Segment> segments_;
  std::shared_ptr<NSNotificationCenter::Token> themeToken_;
};
