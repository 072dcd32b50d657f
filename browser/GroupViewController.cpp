/*
 * Builds and runs the library home. init fixes the list of segments, makes the segmented control
 * and embeds the first content screen; each segment change tears down the embedded screen and has
 * makeContent build a fresh one. New items arrive through importRecord, the editor's insertion
 * handler and insertItem. Each of these finds the topmost insert-accepting screen of the main
 * navigation with veiwControllerWithSelector, so the folder an item is filed into and the screen
 * told of its row are found the same way. segments_ matches the control's indices one to one, and
 * Trash is its last entry.
 */
#include "browser/GroupViewController.h"
#include "shell/FileURL.h"

#include <filesystem>
#include <system_error>

#include "audio/EditorAdapter.h"
#include "browser/CalendarViewController.h"
#include "browser/ContentTableViewController.h"
#include "browser/MomentsViewController.h"
#include "browser/RemindersViewController.h"
#include "browser/TrashViewController.h"
#include "browser/ContentViewController.h"
#include "browser/RecordsViewController.h"
#include "library/Helper.h"
#include "library/LibraryFiles.h"
#include "library/RecordsManager.h"
#include "library/Settings.h"
#include "library/UIAppearance.h"
#include "platform/foundation/MurmelioPaths.h"
#include "platform/foundation/NSLog.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UITableViewController.h"
#include "platform/uikit/UIView.h"
#include "shell/ControllerFactory.h"
#include "shell/MainViewController.h"
#include "screens/RecordViewController.h"
#include "shell/SettingsViewController.h"
#include "shell/ThemeObserver.h"

namespace fs = std::filesystem;

namespace {
// "file:///a/b" → "/a/b"; a plain absolute path is taken as it is; anything else is empty.
std::string filePath(const std::string& url) {
  // rfind at position 0 only tests for the prefix. A URL that FileURL cannot turn into a path
  // gives an empty string, which importRecord refuses as unsupported.
  if (url.rfind("file://", 0) == 0) return FileURL::toPath(url).value_or("");
  if (!url.empty() && url[0] == '/') return url;
  return {};
}

// Whether `path` lies inside `folder` (both resolved, so links and ".." cannot pretend).
bool isInside(const fs::path& path, const fs::path& folder) {
  std::error_code ec;
  // weakly_canonical resolves the parts that exist and normalises the rest, so a path whose last
  // parts do not exist yet can still be compared.
  const fs::path p = fs::weakly_canonical(path, ec);
  if (ec) return false;
  const fs::path f = fs::weakly_canonical(folder, ec);
  if (ec || f.empty()) return false;
  // The comparison goes by path components. Folder /a/b contains /a/b/c, because the folder runs
  // out first and the path does not. /a/b itself is not inside, since both run out together. /a/bc
  // is not inside either, because "b" and "bc" are different components.
  auto [fi, pi] = std::mismatch(f.begin(), f.end(), p.begin(), p.end());
  return fi == f.end() && pi != p.end();
}

// The folders the application hands files through itself: what lies there is ours to move.
bool isHandOverFile(const fs::path& path) {
  // A folder that fails to resolve makes its test false, so the file is then copied rather than
  // moved.
  return isInside(path, Helper::shared().importURL()) || isInside(path, NSTemporaryDirectory());
}

// The trash has a second image for the empty state, so updateTrashEmptyIfNeeded can swap it in
// place.
const char* imageName(GroupViewController::Segment segment, bool trashEmpty) {
  using S = GroupViewController::Segment;
  switch (segment) {
    case S::Device: return "device";
    case S::Cloud: return "icloud";
    case S::Reminders: return "reminders";
    case S::Moments: return "list";
    case S::Calendar: return "calendar";
    case S::Trash: return trashEmpty ? "trash_empty" : "trash";
  }
  // Reached only for a value outside the enumerators.
  return "";
}
}  // namespace

// init calls shared_from_this, which needs the home to be owned by a shared_ptr already, so
// construction and init are separate steps.
std::shared_ptr<GroupViewController> GroupViewController::create() {
  auto home = std::make_shared<GroupViewController>();
  home->init();
  return home;
}

GroupViewController::~GroupViewController() = default;

void GroupViewController::init() {
  auto self = std::static_pointer_cast<GroupViewController>(shared_from_this());
  auto v = view();
  v->setBackgroundColor(UIAppearance::shared().backgroundColor());
  v->setClipsToBounds(true);
  // The trash segment's image depends on this flag, so it is read before the segments are made.
  isTrashEmpty_ = RecordsManager::shared().generateTrash().empty();

  // setSettingHidden later enables, disables and re-images this same item.
  settingsButtonItem_ = UIBarButtonItem::itemWithImage(UIImage::imageNamed("settings"), UIBarButtonItemStyle::Plain,
                                                       UIBarButtonItem::action(self, &GroupViewController::settingsAction));
  navigationItem()->setLeftBarButtonItems({settingsButtonItem_});

  // The segments are fixed here: the cloud segment exists only when the cloud root does now.
  segments_ = {Segment::Device};
  if (RecordsManager::shared().cloudRoot()) segments_.push_back(Segment::Cloud);
  // Example: with a cloud root the order is Device, Cloud, Reminders, Moments, Calendar, Trash
  // (indices 0 to 5); without one, Device is 0 and Trash is 4.
  segments_.insert(segments_.end(), {Segment::Reminders, Segment::Moments, Segment::Calendar, Segment::Trash});
  std::vector<UISegmentedControl::Item> items;
  for (auto s : segments_) items.emplace_back(UIImage::imageNamed(imageName(s, isTrashEmpty_)));
  segmentedControl_ = UISegmentedControl::create(std::move(items));
  segmentedControl_->addTarget(self, &GroupViewController::valueChangedAction, UIControlEventValueChanged);
  segmentedControl_->setTranslatesAutoresizingMaskIntoConstraints(false);
  v->addSubview(segmentedControl_);
  NSLayoutConstraint::activateConstraints({
      segmentedControl_->leadingAnchor().constraintEqualToAnchor(v->leadingAnchor(), 8),
      segmentedControl_->trailingAnchor().constraintEqualToAnchor(v->trailingAnchor(), -8),
      segmentedControl_->topAnchor().constraintEqualToAnchor(v->topAnchor(), 8),
      segmentedControl_->heightAnchor().constraintEqualToConstant(32),
  });

  // Default location 1 selects the cloud segment only when it exists at index 1. Any other
  // setting, or a home without the cloud segment, starts on Device at 0.
  const NSInteger first = Settings::shared().defaultLocation() == 1 && hasCloudSegment() ? 1 : 0;
  segmentedControl_->setSelectedSegmentIndex(first);
  contentWithIndex(first);

  // themeToken_ keeps the observation for the home's lifetime; the direct call applies the current
  // theme at once.
  themeToken_ = observeThemeChanges(self, &GroupViewController::themeDidChange);
  themeDidChange();

  // Edit results filed beside their sources reach the list on screen like new recordings.
  std::weak_ptr<GroupViewController> weak = self;
  // The handler holds only a weak pointer, so the shared editor adapter does not keep the home
  // alive, and once the home is gone the handler does nothing. The two-argument insertItem selects
  // the row unless the table is editing.
  EditorAdapter::shared()->setItemInsertedHandler([weak](const RecordItem::Ptr& item, size_t index) {
    if (auto home = weak.lock()) home->insertItem(item, index);
  });
}

void GroupViewController::themeDidChange() {
  segmentedControl_->setTintColor(UIAppearance::shared().barBackgroundColor());
}

bool GroupViewController::hasCloudSegment() const {
  // init inserts Cloud, when present, right after Device, so index 1 is the only place to check.
  return segments_.size() > 1 && segments_[1] == Segment::Cloud;
}

std::optional<GroupViewController::Segment> GroupViewController::segmentAtIndex(NSInteger index) const {
  // Negative or too large indices, such as -1 for no selection, give nullopt.
  if (index < 0 || index >= static_cast<NSInteger>(segments_.size())) return std::nullopt;
  return segments_[static_cast<size_t>(index)];
}

std::optional<NSInteger> GroupViewController::indexOfSegment(Segment segment) const {
  for (size_t i = 0; i < segments_.size(); ++i)
    if (segments_[i] == segment) return static_cast<NSInteger>(i);
  return std::nullopt;
}

std::shared_ptr<UIViewController> GroupViewController::makeContent(Segment segment) {
  switch (segment) {
    case Segment::Device:
    case Segment::Cloud: {
      auto list = RecordsViewController::create();
      auto& store = RecordsManager::shared();
      // The root is read when the screen is made, so a cloud list made after the cloud root is
      // gone gets a null folder, and veiwControllerWithSelector then passes it over.
      list->setParentItem(segment == Segment::Device ? store.localRoot() : store.cloudRoot());
      return list;
    }
    case Segment::Reminders:
      return RemindersViewController::create();
    case Segment::Moments:
      return MomentsViewController::create();
    case Segment::Calendar:
      return CalendarViewController::create();
    case Segment::Trash:
      return TrashViewController::create();
  }
  // Reached only for a value outside the enumerators; it still gives the home an embedded screen.
  return std::make_shared<ContentViewController>();
}

void GroupViewController::contentWithIndex(NSInteger index) {
  const auto segment = segmentAtIndex(index);
  if (!segment) return;  // an index outside the control keeps the current screen
  auto v = view();
  if (auto old = contentViewController_) {
    // A list that is still editing is ended through its own endEdit, which also runs that screen's
    // end-of-edit steps (MomentsViewController resets its onEditing flag there).
    if (auto list = std::dynamic_pointer_cast<ContentTableViewController>(old); list && list->tableView()->isEditing())
      list->endEdit();
    auto oldView = old->view();
    // The old view's pinning constraints were activated below with that view as first item, so
    // they are found among v's constraints and deactivated before the view leaves.
    std::vector<std::shared_ptr<NSLayoutConstraint>> stale;
    for (const auto& c : v->constraints())
      if (c->firstItem() == oldView) stale.push_back(c);
    NSLayoutConstraint::deactivateConstraints(stale);
    oldView->removeFromSuperview();
    // Passing nullptr lets a ContentViewController move its bar button items back to its own
    // navigation item before it is detached.
    old->willMoveToParentViewController(nullptr);
    old->removeFromParentViewController();
  }
  // Every switch builds a new screen object, so state held by the previous screen does not carry
  // over.
  auto content = makeContent(*segment);
  contentViewController_ = content;
  addChildViewController(content);
  auto cv = content->view();
  cv->setTranslatesAutoresizingMaskIntoConstraints(false);
  v->addSubview(cv);
  // The content fills the home below the control, 9 points under its bottom edge. The control
  // itself sits 8 points from the top and is 32 points high.
  NSLayoutConstraint::activateConstraints({
      cv->leadingAnchor().constraintEqualToAnchor(v->leadingAnchor()),
      cv->trailingAnchor().constraintEqualToAnchor(v->trailingAnchor()),
      cv->topAnchor().constraintEqualToAnchor(segmentedControl_->bottomAnchor(), 9),
      cv->bottomAnchor().constraintEqualToAnchor(v->bottomAnchor()),
  });
  // Completes the containment sequence once the view is in place.
  content->didMoveToParentViewController(shared_from_this());
}

void GroupViewController::valueChangedAction() {
  // The recording panel is then shown or hidden for the new screen, with animation since the
  // switch came from the control.
  contentWithIndex(segmentedControl_->selectedSegmentIndex());
  didShowViewController(true);
}

// Walks the main navigation stack from the top. Example: with the stack [home embedding Moments, a
// folder list], the folder list is asked first; only if it refuses is the home's embedded screen
// asked.
std::shared_ptr<ContentViewProtocol> GroupViewController::veiwControllerWithSelector() {
  auto main = ControllerFactory::mainViewController();
  auto stack = main->viewControllers();
  for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
    std::shared_ptr<UIViewController> screen = *it;
    // The home itself is not a content screen, so its embedded screen answers in its place.
    if (screen.get() == this) screen = contentViewController_;
    auto content = std::dynamic_pointer_cast<ContentViewProtocol>(screen);
    // A list whose folder has gone (the cloud folder vanished) takes nothing: the item would land
    // in another folder than the one it shows.
    if (content && content->canInsert() && content->parentItem()) return content;
  }
  return nullptr;
}

RecordItem::Ptr GroupViewController::parentItem() {
  if (auto screen = veiwControllerWithSelector())
    if (auto folder = screen->parentItem()) return folder;
  // When no screen accepts insertions, new items go into the local root.
  return RecordsManager::shared().localRoot();
}

bool GroupViewController::canRecording() {
  // Unlike veiwControllerWithSelector, this looks only at the top screen; a screen below it never
  // shows the panel.
  auto stack = ControllerFactory::mainViewController()->viewControllers();
  if (stack.empty()) return false;
  std::shared_ptr<UIViewController> top = stack.back();
  if (top.get() == this) top = contentViewController_;
  auto content = std::dynamic_pointer_cast<ContentViewProtocol>(top);
  return content && content->canRecording();
}

void GroupViewController::insertItem(const RecordItem::Ptr& item, size_t index) {
  auto screen = veiwControllerWithSelector();
  if (!screen) return;
  bool selected = false;
  // Only a table view controller can select the new row; any other accepting screen gets selected
  // false.
  if (auto table = std::dynamic_pointer_cast<UITableViewController>(screen))
    selected = !table->tableView()->isEditing();
  insertItem(item, index, selected);
}

void GroupViewController::insertItem(const RecordItem::Ptr& item, size_t index, bool selected) {
  // A null item is dropped before any lookup. Otherwise the screen is looked up again, so it is
  // whichever screen is topmost now.
  if (!item) return;
  if (auto screen = veiwControllerWithSelector()) screen->insertItem(item, index, selected);
}

GroupViewController::ImportResult GroupViewController::importRecord(const std::string& url) {
  // The path is empty for anything but file URLs and absolute paths, and the check below then
  // rejects it as unsupported.
  const std::string path = filePath(url);
  std::error_code ec;
  // symlink_status: a link is refused even when it points at a regular file.
  if (path.empty() || !fs::is_regular_file(fs::symlink_status(path, ec)) || !RecordsManager::isSupportedFile(path))
    return ImportResult::Unsupported;
  // The folder is looked up only after the file passed the checks, so an unsupported file never
  // reaches the library.
  auto parent = parentItem();
  if (!parent) return ImportResult::Failed;
  // A name that is not valid UTF-8 gets its bad bytes replaced, or the library would not list it.
  const std::string target = Helper::shared().uniquePath(
      parent->fullPath() + "/" + LibraryFiles::validUTF8FileName(fs::path(path).filename().string()));
  const bool cloud = parent->inCloud();
  // For a cloud folder the target is registered as ignored before anything is written there, so
  // the library's own write is not reported as a change from outside.
  if (cloud) RecordsManager::shared().startIgnoreCloudFileChange(target, true);

  const bool move = isHandOverFile(path);
  // rename is tried only for hand-over files. It fails across file systems, and that failure falls
  // through to the copy below.
  if (move) fs::rename(path, target, ec);
  if (!move || ec) {
    // Another file's owner keeps it; across file systems a move is a copy and a removal.
    std::error_code copyError;
    // With copy_options::none an existing target is an error rather than being overwritten.
    fs::copy_file(path, target, fs::copy_options::none, copyError);
    if (copyError) {
      NSLog("%@", copyError.message());
      std::error_code cleanup;
      // A partial target left by the failed copy is removed; symlink_status tests the entry
      // itself, not what it points to.
      if (fs::exists(fs::symlink_status(target, cleanup))) fs::remove(target, cleanup);
      // Nothing was filed: a later file at that path is someone else's and must be reported.
      if (cloud) RecordsManager::shared().stopIgnoreCloudFileChange(target);
      return ImportResult::Failed;
    }
    if (move) {
      // The source is removed only after the copy has succeeded. A failed removal is only logged,
      // and the result stays Imported.
      fs::remove(path, ec);
      if (ec) NSLog("%@", ec.message());
    }
  }
  // The filed file gets the import time as its modification time instead of its source's; a
  // failure here is only logged.
  fs::last_write_time(target, fs::file_time_type::clock::now(), ec);
  if (ec) NSLog("%@", ec.message());
  size_t index = RecordItem::kNotFound;
  // insertChild reports the new child's position through index. The row is announced only when the
  // index was set, and it is never selected.
  auto item = parent->insertChild(fs::path(target).filename().string(), &index);
  if (item && index != RecordItem::kNotFound) insertItem(item, index, false);
  return ImportResult::Imported;
}

void GroupViewController::selectItemWithKey(const std::string& key) {
  // Nothing happens while the record screen holds a recorder. Otherwise the navigation returns to
  // the home and Moments is embedded before the key is passed on.
  if (ControllerFactory::recordViewController()->hasRecorder()) return;
  gotoMoments();
  if (auto moments = std::dynamic_pointer_cast<MomentsViewController>(contentViewController_)) moments->selectItemWithKey(key);
}

void GroupViewController::playOrPauseItemWithKey(const std::string& key) {
  if (ControllerFactory::recordViewController()->hasRecorder()) return;
  gotoMoments();
  if (auto moments = std::dynamic_pointer_cast<MomentsViewController>(contentViewController_))
    moments->playOrPauseItemWithKey(key);
}

void GroupViewController::gotoMoments() {
  // Pops without animation so the home is visible before the segment changes. When Moments is
  // already selected, the pop is all that happens.
  ControllerFactory::mainViewController()->popToRootViewControllerAnimated(false);
  const auto index = indexOfSegment(Segment::Moments);
  if (!index || segmentedControl_->selectedSegmentIndex() == *index) return;
  segmentedControl_->setSelectedSegmentIndex(*index);
  contentWithIndex(*index);
  didShowViewController(false);
}

void GroupViewController::defaultLocationIfNeed() {
  const auto current = segmentAtIndex(segmentedControl_->selectedSegmentIndex());
  // Both Device and Cloud count as default locations and are kept. Example: on Trash with a cloud
  // segment and default location 1, the home switches to index 1 (Cloud); with any other setting
  // it switches to Device at 0.
  if (current == Segment::Device || current == Segment::Cloud) return;
  const NSInteger index = hasCloudSegment() && Settings::shared().defaultLocation() == 1 ? 1 : 0;
  segmentedControl_->setSelectedSegmentIndex(index);
  contentWithIndex(index);
  didShowViewController(false);
}

void GroupViewController::updateTrashEmptyIfNeeded(bool empty) {
  // An unchanged state needs no new image.
  if (empty == isTrashEmpty_) return;
  isTrashEmpty_ = empty;
  // init appends Trash last, so its index is the segment count minus one.
  segmentedControl_->setImage(UIImage::imageNamed(imageName(Segment::Trash, empty)),
                              static_cast<NSInteger>(segments_.size()) - 1);
}

void GroupViewController::setSettingHidden(bool hidden) {
  settingHidden_ = hidden;
  settingsButtonItem_->setEnabled(!hidden);
  // Hidden means disabled and without an image, so no button is visible.
  settingsButtonItem_->setImage(hidden ? nullptr : UIImage::imageNamed("settings"));
  if (!hidden) return;
  auto main = ControllerFactory::mainViewController();
  auto stack = main->viewControllers();
  // stack[1] is the screen pushed directly above the home. When that is a settings screen, it is
  // popped together with anything above it.
  if (stack.size() > 1 && std::dynamic_pointer_cast<SettingsViewController>(stack[1]))
    main->popToRootViewControllerAnimated(false);
}

void GroupViewController::settingsAction() {
  // The recording panel is hidden before settings is shown.
  ControllerFactory::mainViewController()->hideBottomView(true);
  showViewController(SettingsViewController::create(), nullptr);
}

void GroupViewController::didShowViewController(bool animated) {
  // A screen that does not implement the protocol is told nothing.
  if (auto content = std::dynamic_pointer_cast<ContentViewProtocol>(contentViewController_))
    content->didShowViewController(animated);
}

std::vector<std::shared_ptr<UIBarButtonItem>> GroupViewController::toolbarItems() const {
  // The home shows its embedded screen's toolbar items, and none when nothing is embedded.
  return contentViewController_ ? contentViewController_->toolbarItems() : std::vector<std::shared_ptr<UIBarButtonItem>>{};
}
