// The edit jobs the list template's sheets start: each prepares an editor and hands it, with the
// items, to the shared job runner, which files every result beside its source.
#include <algorithm>
#include <cmath>
#include <filesystem>

#include "audio/Editor.h"
#include "audio/EditorAdapter.h"
#include "browser/ContentTableViewController.h"
#include "platform/foundation/NSLocalizedString.h"
#include "platform/foundation/NSLog.h"
#include "platform/foundation/UnicodeText.h"
#include "platform/uikit/UIAlertController.h"
#include "screens/MergeViewController.h"
#include "screens/MixViewController.h"
#include "screens/PlaybackSpeedPopover.h"
#include "shell/ControllerFactory.h"

namespace fs = std::filesystem;

namespace {
// These are the convert sheet's candidate formats, upper case, in menu order.
const std::vector<std::string>& allFormats() {
  static const std::vector<std::string> formats{"MP3", "M4A", "AAC", "MP4", "CAF", "AIFC", "AIFF", "WAV", "AMR"};
  return formats;
}

// Null items are skipped, so the result can be shorter than the input.
std::vector<std::string> fileURLs(const ContentTableViewController::Items& items) {
  std::vector<std::string> urls;
  for (const auto& item : items)
    if (item) urls.push_back(item->fullPath());
  return urls;
}
}  // namespace

// With a null editor or no items, no job starts.
void ContentTableViewController::runJob(const std::shared_ptr<Editor>& editor, EditorJobType type, const Items& items) {
  if (!editor || items.empty()) return;
  EditorAdapter::shared()->executeWithEditor(editor, type, items);
}

void ContentTableViewController::saveToAlbum(const Items& items) {
  // The desktop's album is a folder of the user's: there is no access to ask for.
  const Items recordings = recordingsAmong(items);
  // Folders are dropped, and the job starts only if some recording remains.
  if (recordings.empty()) return;
  runJob(Editor::createVideoInstance(), EditorJobTypeAlbum, recordings);
}

std::shared_ptr<UIAlertController> ContentTableViewController::convertTo(const Items& items) {
  const Items recordings = recordingsAmong(items);
  // Only recordings take their format off the list: a folder named like an audio file is no file
  // of that format.
  convertFormats_.clear();
  // A format is left out when any selected recording already has it, compared in upper case.
  // Selecting an m4a and a wav leaves MP3, AAC, MP4, CAF, AIFC, AIFF and AMR. convertFormats_ is
  // filled even when no sheet is made.
  for (const auto& format : allFormats()) {
    const bool taken = std::any_of(recordings.begin(), recordings.end(),
                                   [&](const auto& item) { return uppercaseString(item->format(), "en") == format; });
    if (!taken) convertFormats_.push_back(format);
  }
  if (recordings.empty()) return nullptr;
  std::weak_ptr<ContentTableViewController> weak = std::static_pointer_cast<ContentTableViewController>(shared_from_this());
  auto sheet = UIAlertController::alertControllerWithTitle("", "", UIAlertControllerStyle::ActionSheet);
  for (const auto& format : convertFormats_)
    sheet->addAction(UIAlertAction::actionWithTitle(format, UIAlertActionStyle::Default, [weak, recordings](UIAlertAction& a) {
      if (auto list = weak.lock()) list->convertToFormat(a.title(), recordings);
    }));
  sheet->addAction(UIAlertAction::actionWithTitle(NSLocalizedString("Cancel"), UIAlertActionStyle::Cancel));
  // The sheet is already presented when it is returned.
  presentAnchored(sheet);
  return sheet;
}

void ContentTableViewController::convertToFormat(const std::string& format, const Items& items) {
  const Items recordings = recordingsAmong(items);
  // Folders are filtered out again, since this can be called directly.
  if (recordings.empty()) return;
  runJob(Editor::createInstanceWithFormat(format), EditorJobTypeConvert, recordings);
}

namespace {
std::shared_ptr<UIAlertController> choiceSheet(const std::vector<std::pair<std::string, float>>& rows,
                                               std::function<void(float)> choose) {
  auto sheet = UIAlertController::alertControllerWithTitle("", "", UIAlertControllerStyle::ActionSheet);
  // Each row's title is its localized key, and its value is captured per action, so the tapped
  // row's value reaches choose.
  for (const auto& [key, value] : rows)
    sheet->addAction(UIAlertAction::actionWithTitle(NSLocalizedString(key), UIAlertActionStyle::Default,
                                                    [choose, value = value](UIAlertAction&) { choose(value); }));
  sheet->addAction(UIAlertAction::actionWithTitle(NSLocalizedString("Cancel"), UIAlertActionStyle::Cancel));
  return sheet;
}
}  // namespace

std::shared_ptr<UIAlertController> ContentTableViewController::voiceChanger(const RecordItem::Ptr& item) {
  if (!item || item->isFolder()) return nullptr;
  std::weak_ptr<ContentTableViewController> weak = std::static_pointer_cast<ContentTableViewController>(shared_from_this());
  // The tapped title's factor is passed on to voiceChangerWithPitchShift.
  auto sheet = choiceSheet({{"Male", 0.75f}, {"Female", 1.25f}, {"Special", 1.5f}}, [weak, item](float factor) {
    if (auto list = weak.lock()) list->voiceChangerWithPitchShift(factor, item);
  });
  presentAnchored(sheet);
  return sheet;
}

void ContentTableViewController::voiceChangerWithPitchShift(float pitchShift, const RecordItem::Ptr& item) {
  if (!item || item->isFolder()) return;
  // The output keeps the recording's own format.
  auto editor = Editor::createInstanceWithFormat(item->format());
  editor->setIsPitch(true);
  editor->setPitchShift(pitchShift);
  runJob(editor, EditorJobTypeVoiceChanger, {item});
}

void ContentTableViewController::ringtone(const RecordItem::Ptr& item) {
  if (!item || item->isFolder()) return;
  // Ringtones are always written as M4R, whatever the source format.
  auto editor = Editor::createInstanceWithFormat("M4R");
  editor->setIsRing(true);
  runJob(editor, EditorJobTypeRingtone, {item});
}

std::shared_ptr<UIAlertController> ContentTableViewController::volumeZoom(const RecordItem::Ptr& item) {
  if (!item || item->isFolder()) return nullptr;
  std::weak_ptr<ContentTableViewController> weak = std::static_pointer_cast<ContentTableViewController>(shared_from_this());
  // The tapped multiple is passed on to volumeZoomWithMultiple.
  auto sheet = choiceSheet({{"×2", 2.0f}, {"×3", 3.0f}, {"×4", 4.0f}, {"×5", 5.0f}}, [weak, item](float multiple) {
    if (auto list = weak.lock()) list->volumeZoomWithMultiple(multiple, item);
  });
  presentAnchored(sheet);
  return sheet;
}

void ContentTableViewController::volumeZoomWithMultiple(float multiple, const RecordItem::Ptr& item) {
  if (!item || item->isFolder()) return;
  auto editor = Editor::createInstanceWithFormat(item->format());
  editor->setVolumeZoom(multiple);
  runJob(editor, EditorJobTypeIncreaseVolume, {item});
}

namespace {
// Carries the speed chooser's OK back to the list with the recording it was opened on.
class SpeedChoice : public PlaybackSpeedPopoverDelegate {
 public:
  // The list is held weakly and the recording strongly, so the OK reaches the right item even if
  // the list's rows change.
  SpeedChoice(std::weak_ptr<ContentTableViewController> list, RecordItem::Ptr item)
      : list_(std::move(list)), item_(std::move(item)) {}
  void okButtonClick(PlaybackSpeedPopover&, float speed) override {
    if (auto list = list_.lock()) list->okButtonClick(item_, speed);
  }

 private:
  std::weak_ptr<ContentTableViewController> list_;
  RecordItem::Ptr item_;
};
}  // namespace

void ContentTableViewController::adjustSpeed(const RecordItem::Ptr& item) {
  if (!item || item->isFolder()) return;
  // speedChoice_ owns the delegate, because the chooser is given only a weak pointer. Opening
  // another chooser replaces it, which drops the earlier delegate, so the earlier chooser's OK
  // then does nothing.
  auto choice = std::make_shared<SpeedChoice>(
      std::static_pointer_cast<ContentTableViewController>(shared_from_this()), item);
  speedChoice_ = choice;
  auto chooser = PlaybackSpeedPopover::create();
  chooser->setDelegate(std::weak_ptr<PlaybackSpeedPopoverDelegate>(choice));
  // Anchored as the list's sheets and other choosers are (its bar).
  if (auto popover = chooser->popoverPresentationController()) {
    auto anchor = anchorView();
    popover->setSourceView(anchor);
    popover->setSourceRect(anchor->bounds());
  }
  // The chooser always opens at normal speed, 1.0.
  chooser->showWithSpeed(1.0f);
}

void ContentTableViewController::okButtonClick(const RecordItem::Ptr& item, float speed) {
  // A speed of 1 or one not above zero starts no job. Otherwise the scale is the reciprocal: speed
  // 2 gives scale 0.5, and speed 0.5 gives scale 2.
  if (std::fabs(speed - 1.0f) <= std::numeric_limits<double>::epsilon()) return;
  if (speed <= 0) return;
  adjustSpeedWithScale(1.0f / speed, item);
}

void ContentTableViewController::adjustSpeedWithScale(float scale, const RecordItem::Ptr& item) {
  if (!item || item->isFolder()) return;
  auto editor = Editor::createInstanceWithFormat(item->format());
  editor->setScale(scale);
  runJob(editor, EditorJobTypeAdjustSpeed, {item});
}

// --- Merge and mix ---

void ContentTableViewController::mergeRecords(const Items& items) {
  if (items.empty()) return;
  // A single item is held weakly in withItem_, and the second input is picked from files. Tag 0
  // marks the picker as a merge.
  if (items.size() == 1) {
    withItem_ = items.front();
    selectRecord(0);
    return;
  }
  const Items recordings = recordingsAmong(items);
  // Two or more items need at least two recordings after folders are dropped.
  if (recordings.size() < 2) return;
  auto screen = MergeViewController::init();
  screen->setMergeDelegate(std::static_pointer_cast<ContentTableViewController>(shared_from_this()));
  screen->setItems(std::make_shared<Items>(recordings));
  presentAnchored(screen);
}

void ContentTableViewController::mixRecords(const Items& items) {
  if (items.empty()) return;
  // As for merge, but tag 1 marks the picker as a mix.
  if (items.size() == 1) {
    withItem_ = items.front();
    selectRecord(1);
    return;
  }
  const Items recordings = recordingsAmong(items);
  if (recordings.size() < 2) return;
  auto screen = MixViewController::init();
  screen->setMixDelegate(std::static_pointer_cast<ContentTableViewController>(shared_from_this()));
  screen->setItems(std::make_shared<Items>(recordings));
  presentAnchored(screen);
}

RecordItem::Ptr ContentTableViewController::jobBaseItem(const Items& items, size_t preferred) {
  // The base item decides where the result is filed. The preferred input is used if it has a
  // parent. Otherwise the first input with a parent is used. Otherwise a new item is named after
  // the preferred input's file name under the folder on screen: a picked "/tmp/x.m4a" gives
  // "x.m4a" in that folder. It returns null when there is no folder or the preferred index is
  // invalid.
  if (preferred < items.size() && items[preferred] && items[preferred]->parent()) return items[preferred];
  for (const auto& item : items)
    if (item && item->parent()) return item;
  // Only picked files: the result goes into the folder on screen, named after the preferred input.
  auto folder = parentItem();
  if (!folder || preferred >= items.size() || !items[preferred]) return nullptr;
  auto standIn = RecordItem::initWithPath(fs::path(items[preferred]->fullPath()).filename().string());
  standIn->setParent(folder);
  return standIn;
}

void ContentTableViewController::mergeViewControllerDidDone(MergeViewController& controller) {
  if (auto items = controller.items()) mergeViewControllerDidDone(*items);
}

void ContentTableViewController::mixViewControllerDidDone(MixViewController& controller, bool isAlign,
                                                          int64_t resultIndex) {
  auto items = controller.items();
  auto volumes = controller.params();
  // A missing list, or volumes that do not pair one to one with the items, starts no mix.
  if (!items || !volumes || volumes->size() != items->size()) return;
  mixViewControllerDidDone(*items, std::vector<double>(volumes->begin(), volumes->end()), isAlign, resultIndex);
}

void ContentTableViewController::mergeViewControllerDidDone(const Items& items) {
  const auto urls = fileURLs(items);
  if (urls.empty()) return;
  // The merged file takes the first item's format.
  auto editor = Editor::createInstanceWithFormat(items.front()->format());
  editor->setProcessURLs(urls);
  // The result goes beside the first input that lies in the library, never beside a picked file.
  runJob(editor, EditorJobTypeMerge, {jobBaseItem(items, 0)});
}

void ContentTableViewController::mixViewControllerDidDone(const Items& items, const std::vector<double>& params,
                                                          bool isAlign, int64_t resultIndex) {
  const auto urls = fileURLs(items);
  // An out-of-range result index starts no job. The item at that index picks the output format and
  // the base folder.
  if (urls.empty() || resultIndex < 0 || static_cast<size_t>(resultIndex) >= items.size()) return;
  const auto& result = items[static_cast<size_t>(resultIndex)];
  auto editor = Editor::createInstanceWithFormat(result->format());
  editor->setProcessURLs(urls);
  editor->setProcessParams(params);
  editor->setIsAlign(isAlign);
  editor->setMixResultIndex(resultIndex);
  runJob(editor, EditorJobTypeMix, {jobBaseItem(items, static_cast<size_t>(resultIndex))});
}

void ContentTableViewController::selectRecord(uint64_t kind) {
  // The kind rides on the picker view's tag: 0 means merge, 1 means mix. The picker is kept in
  // documentPicker_ while it shows.
  documentPicker_ = ControllerFactory::documentPickerViewController();
  documentPicker_->view()->setTag(static_cast<NSInteger>(kind));
  documentPicker_->setDelegate(std::static_pointer_cast<ContentTableViewController>(shared_from_this()));
  ControllerFactory::presentViewController(documentPicker_, true);
}

void ContentTableViewController::didPickDocumentAtURL(UIDocumentPickerViewController& controller, const fs::path& url) {
  // withItem_ is weak, so the first item may be gone by the time a file is picked; then nothing
  // runs. Tag 1 mixes; any other tag merges. The two-item call opens the merge or mix screen.
  auto first = withItem_.lock();
  std::error_code error;
  // A folder named like an audio file is no input.
  if (first && fs::is_regular_file(url, error)) {
    auto picked = RecordItem::initWithPickedPath(url.string());
    if (controller.view()->tag() == 1)
      mixRecords({first, picked});
    else
      mergeRecords({first, picked});
  }
  // The state is cleared and the delegate detached whether or not a job started.
  withItem_.reset();
  controller.setDelegate({});
  documentPicker_.reset();
}

void ContentTableViewController::documentPickerWasCancelled(UIDocumentPickerViewController& controller) {
  // On cancel, the same state is cleared as after a pick, so the next merge or mix starts clean.
  withItem_.reset();
  controller.setDelegate({});
  documentPicker_.reset();
}
