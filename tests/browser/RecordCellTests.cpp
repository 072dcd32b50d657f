// The recording row: what it shows for each kind of item, the play state of its icon, renaming in
// place and what editing mode does to it.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "audio/PlayingCenter.h"
#include "browser/MomentCell.h"
#include "browser/MonthGroupCell.h"
#include "browser/RecordCell.h"
#include "library/DurationReader.h"
#include "library/DurationSource.h"
#include "library/UIAppearance.h"
#include "platform/foundation/NSDateFormatter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/render/InterfaceImages.h"
#include "tests/library/LibraryFixture.h"
#include "tests/platform/media/MediaFixtures.h"

namespace fs = std::filesystem;

namespace {
// Keeps every item the cell passes to its delegate, in order and with repeats, so a test can check
// how many taps were forwarded and with which item.
class TapLog : public RecordCellDelegate {
 public:
  void actionWithItem(RecordCell&, const RecordItem::Ptr& item) override { taps.push_back(item); }
  std::vector<RecordItem::Ptr> taps;
};

class RecordCellTest : public LibraryTest {
 protected:
  // Images are installed after the library is set up, because the icon checks compare image names
  // through iconOf.
  void SetUp() override {
    LibraryTest::SetUp();
    InterfaceImages::install();
  }
  void TearDown() override {
    // The shared player is stopped before the library goes, so playback started by one test does
    // not carry into the next.
    PlayingCenter::shared()->stop();
    LibraryTest::TearDown();
  }
  // A cell laid out as a list row of 390 × 60 points showing `item`.
  static std::shared_ptr<RecordCell> cellFor(const RecordItem::Ptr& item) {
    // Laid out after setItem, so the frames the tests read are the ones for this item.
    auto cell = RecordCell::initWithReuseIdentifier("Cell");
    cell->setFrame(CGRectMake(0, 0, 390, 60));
    cell->setItem(item);
    cell->layoutIfNeeded();
    return cell;
  }
  // An empty name stands for no image, so a missing icon fails as a mismatch rather than a null
  // dereference.
  static std::string iconOf(const RecordCell& cell) {
    auto image = cell.innerImageView()->image();
    return image ? image->name() : "";
  }
  // Looks the file up by name in the local root; it can be null, so callers assert on it first.
  RecordItem::Ptr child(const std::string& name) { return store().localRoot()->childWithFilename(name); }
  void makeWav(const std::string& name, double seconds = 1.0) {
    mediafixtures::writeSineWav(documents() / name, seconds, 8000);
  }
};
}  // namespace

TEST_F(RecordCellTest, EachKindOfRowShowsItsIconBadgeAndDetailLine) {
  makeDir(documents() / "Folder");
  makeWav("Take.wav", 2.0);
  makeWav("Due.wav");
  makeSideFile(documents() / "Due.plist", "due-key", 1.0e9, -1);  // a one-off reminder long past
  struct Case {
    const char* name;
    const char* icon;
    bool badge;  // the duration badge shows, and the detail line starts 8 points after it
  };
  // Each case gives the file name, the expected icon name and whether the duration badge shows.
  const Case cases[] = {
      {"Folder", "folder", false},
      {"Take.wav", "play", true},
      {"Due.wav", "completed", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto item = child(c.name);
    ASSERT_TRUE(item);
    // Each item starts unread without saving, so the completed reminder's later read state comes
    // from the cell alone.
    item->setIsReadNotSave(false);
    auto cell = cellFor(item);
    EXPECT_EQ(iconOf(*cell), c.icon);
    EXPECT_EQ(cell->innerTextLabel()->text(), item->displayFilename());
    EXPECT_EQ(cell->innerDetailTextLabel()->text(), item->displayIntro());
    EXPECT_EQ(cell->innerDurationLabel()->isHidden(), !c.badge);
    EXPECT_EQ(cell->constrantRecord()->isActive(), c.badge);
    EXPECT_NE(cell->constrantFolder()->isActive(), cell->constrantRecord()->isActive()) << "exactly one";
    const CGRect name = cell->innerTextLabel()->frame();
    const CGRect detail = cell->innerDetailTextLabel()->frame();
    const CGRect badge = cell->innerDurationLabel()->frame();
    if (c.badge) {
      // The badge text arrives from the duration reader, so the test waits for it; the 2-second
      // file reads "00:02".
      ASSERT_TRUE(DurationReader::shared().waitUntilIdle());
      EXPECT_EQ(cell->innerDurationLabel()->text(), "00:02");
      // The detail line starts 8 points right of the badge's right edge; the 54-point badge ends
      // at y 50, which is 10 points above the 60-point row's bottom.
      EXPECT_DOUBLE_EQ(detail.origin.x, CGRectGetMaxX(badge) + 8);
      EXPECT_DOUBLE_EQ(badge.size.width, 54);
      EXPECT_DOUBLE_EQ(CGRectGetMaxY(badge), 50);
    } else {
      EXPECT_EQ(cell->innerDurationLabel()->text(), "");
      EXPECT_DOUBLE_EQ(detail.origin.x, name.origin.x);
    }
    EXPECT_DOUBLE_EQ(name.origin.y, 10);
    // In every case the name sits 10 points from the top and 16 points right of the icon.
    EXPECT_DOUBLE_EQ(name.origin.x, CGRectGetMaxX(cell->innerImageView()->frame()) + 16);
  }
  // Deciding that the reminder is completed marked it read: the icon takes the read tint.
  auto due = child("Due.wav");
  EXPECT_TRUE(due->isRead());
  // A read item's icon takes the bar background colour; an unread one takes the tint.
  EXPECT_EQ(cellFor(due)->innerImageView()->tintColor(), UIAppearance::shared().barBackgroundColor());
  auto take = child("Take.wav");
  take->setIsReadNotSave(false);
  EXPECT_EQ(cellFor(take)->innerImageView()->tintColor(), UIAppearance::shared().tintColor()) << "unread";
}

// A duration source that holds every read until the test lets it go, and notes which thread read.
class HeldDurations : public DurationSource {
 public:
  // Each call notes its thread and file name under the lock, then blocks until release; 75 seconds
  // is shown as "01:15". The predicate wait also returns at once when release came first.
  double durationOfFile(const std::string& path, const std::string&) override {
    std::unique_lock lock(mutex);
    readers.push_back(std::this_thread::get_id());
    paths.push_back(std::filesystem::path(path).filename().string());
    released.wait(lock, [this] { return open; });
    return 75;
  }
  void release() {
    std::lock_guard lock(mutex);
    // Open is set under the lock, so a reader that has not yet waited sees it and does not block.
    open = true;
    released.notify_all();
  }
  std::mutex mutex;
  std::condition_variable released;
  bool open = false;
  std::vector<std::thread::id> readers;
  std::vector<std::string> paths;
};

TEST_F(RecordCellTest, AnUnreadDurationIsReadOffTheMainThreadAndFillsOnlyTheRowStillShowingIt) {
  makeWav("A.wav", 5.0);
  makeWav("B.wav", 5.0);
  makeWav("C.wav", 5.0);
  auto held = std::make_shared<HeldDurations>();
  // The held source serves every read until it is reset to null at the end of the test.
  DurationSource::setCurrent(held);
  // Setting the items returns while the reads are held: the badges stay empty meanwhile.
  auto a = child("A.wav");
  auto cell = cellFor(a);
  EXPECT_EQ(cell->innerDurationLabel()->text(), "");
  // The row is given B while A's read is still held; it must end up with B's duration.
  cell->setItem(child("B.wav"));  // the row is reused before A's duration arrives
  cellFor(child("C.wav"));
  // A duration the item already knows is shown without a read, so C's badge reads "00:03" at once.
  child("C.wav")->setDuration(3);  // a duration the library already has shows at once
  EXPECT_EQ(cellFor(child("C.wav"))->innerDurationLabel()->text(), "00:03");
  held->release();
  // Reads finish only after release; waiting until idle lets the badges fill before they are
  // checked.
  ASSERT_TRUE(DurationReader::shared().waitUntilIdle());
  EXPECT_EQ(cell->innerDurationLabel()->text(), "01:15") << "B's duration, not A's";
  EXPECT_EQ(cell->item(), child("B.wav"));
  // A's read still stores its duration on A's item, even though no row shows A any more.
  EXPECT_EQ(a->knownDuration(), 75.0);
  {
    // The reader threads wrote these vectors, so they are read under the same mutex.
    std::lock_guard lock(held->mutex);
    ASSERT_FALSE(held->readers.empty());
    for (auto id : held->readers) EXPECT_NE(id, std::this_thread::get_id()) << "never on the main thread";
    // B is counted once even though it was set on a row twice.
    EXPECT_EQ(std::count(held->paths.begin(), held->paths.end(), "B.wav"), 1) << "each file read once";
  }
  DurationSource::setCurrent(nullptr);
}

TEST_F(RecordCellTest, OnlyThePlayingCurrentItemShowsPause) {
  makeWav("A.wav", 5.0);
  makeWav("B.wav", 5.0);
  auto a = child("A.wav");
  auto b = child("B.wav");
  auto cellA = cellFor(a);
  auto cellB = cellFor(b);
  auto center = PlayingCenter::shared();
  // A queue of a and b with a playing; each cell is then refreshed by hand before its state is
  // checked.
  center->setItems(std::make_shared<PlayingCenter::Items>(PlayingCenter::Items{a, b}));
  center->playItem(a, true);
  ASSERT_TRUE(center->isPlaying());
  for (auto& cell : {cellA, cellB}) cell->updatePlayingStatus();
  EXPECT_TRUE(cellA->isPlaying());
  EXPECT_EQ(iconOf(*cellA), "pause");
  EXPECT_EQ(iconOf(*cellB), "play");

  // Pausing keeps a as the current item, yet its row goes back to the play icon.
  center->pause();
  cellA->updatePlayingStatus();
  EXPECT_FALSE(cellA->isPlaying()) << "the paused current item";
  EXPECT_EQ(iconOf(*cellA), "play");
}

TEST_F(RecordCellTest, RenameInPlaceClosesOnlyOnAnAcceptedName) {
  struct Case {
    const char* description;
    const char* typed;
    bool open;             // the field stays open
    const char* shown;     // the name shown afterwards (display name)
    bool becomesRead;
  };
  const Case cases[] = {
      {"a free name renames the file", "Interview", false, "Interview", true},
      {"a taken name is refused and the field stays", "Other", true, "Take", false},
      {"a blank name changes nothing", "", false, "Take", false},
      {"the unchanged name changes nothing", "Take", false, "Take", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    // Each case starts from a fresh setup and is torn down at the end of its pass, so a rename in
    // one case cannot reach the next.
    SetUp();
    makeWav("Take.wav");
    makeWav("Other.wav");
    auto item = child("Take.wav");
    item->setIsReadNotSave(false);
    auto cell = cellFor(item);
    cell->rename();
    auto field = cell->innerTextField();
    ASSERT_TRUE(field);
    EXPECT_TRUE(field->isFirstResponder());
    EXPECT_TRUE(cell->innerTextLabel()->isHidden());
    EXPECT_EQ(field->text(), "Take");
    // The second rename must hand back the field already open, not a new one.
    cell->rename();
    EXPECT_EQ(cell->innerTextField(), field) << "a second rename while one runs does nothing";

    field->selectAll();
    // A blank case deletes the selected text, which leaves an empty name.
    if (*c.typed)
      field->typeText(c.typed);
    else
      field->deleteBackward();
    field->pressReturn();
    EXPECT_EQ(cell->innerTextField() != nullptr, c.open);
    EXPECT_EQ(cell->innerTextLabel()->isHidden(), c.open);
    EXPECT_EQ(cell->innerTextLabel()->text(), c.shown);
    // The file named by the shown name exists: Interview.wav after the accepted rename, Take.wav
    // in every other case.
    EXPECT_EQ(fs::exists(documents() / (std::string(c.shown) + ".wav")), true);
    EXPECT_EQ(item->isRead(), c.becomesRead);
    EXPECT_EQ(cell->innerImageView()->tintColor(), c.becomesRead ? UIAppearance::shared().barBackgroundColor()
                                                                 : UIAppearance::shared().tintColor());
    // A field the refused name left open gives up focus before teardown.
    if (auto open = cell->innerTextField()) open->resignFirstResponder();
    TearDown();
  }
}

TEST_F(RecordCellTest, EditingModeEndsARenameAndDisablesTheIcon) {
  makeWav("Take.wav");
  auto item = child("Take.wav");
  auto cell = cellFor(item);
  auto log = std::make_shared<TapLog>();

  // With no delegate the tap is dropped; once one is set, a touch-up on the icon reports the item
  // exactly once.
  cell->buttonAction();  // no delegate: nothing happens
  cell->setDelegate(log);
  cell->innerButton()->sendActionsForControlEvents(UIControlEventTouchUpInside);
  ASSERT_EQ(log->taps.size(), 1u);
  EXPECT_EQ(log->taps[0], item);

  cell->rename();
  cell->innerTextField()->selectAll();
  cell->innerTextField()->typeText("Typed but not kept");
  // Entering editing mode closes the open field and drops the typed text, so the label and the
  // file keep the name Take.
  cell->setEditing(true, false);
  EXPECT_FALSE(cell->innerTextField()) << "entering editing mode closes the field";
  EXPECT_EQ(cell->innerTextLabel()->text(), "Take");
  EXPECT_TRUE(fs::exists(documents() / "Take.wav"));

  // Layout is forced before each check, as the icon's enabled state and alpha are read after it:
  // disabled at 0.5 in editing mode, enabled at 1.0 after.
  cell->setNeedsLayout();
  cell->layoutIfNeeded();
  EXPECT_FALSE(cell->innerButton()->isEnabled());
  EXPECT_DOUBLE_EQ(cell->innerImageView()->alpha(), 0.5);
  cell->setEditing(false, false);
  cell->setNeedsLayout();
  cell->layoutIfNeeded();
  EXPECT_TRUE(cell->innerButton()->isEnabled());
  EXPECT_DOUBLE_EQ(cell->innerImageView()->alpha(), 1.0);
}

TEST_F(RecordCellTest, MomentRowsShowTheTimeAndACloudBadgeOnlyForCloudItems) {
  makeWav("Take.wav");
  auto item = child("Take.wav");
  for (bool cloud : {false, true}) {
    SCOPED_TRACE(cloud ? "in the cloud folder" : "on the device");
    // The cloud badge shows only when the item is marked as in the cloud.
    item->setInCloud(cloud);
    auto cell = MomentCell::initWithReuseIdentifier("Cell");
    cell->setFrame(CGRectMake(0, 0, 390, 60));
    cell->setItem(item);
    cell->layoutIfNeeded();
    EXPECT_EQ(cell->innerCloudImageView()->isHidden(), !cloud);
    // The time label shows the item's date as a short time with no date part.
    EXPECT_EQ(cell->innerTimeLabel()->text(),
              NSDateFormatter::localizedStringFromDate(*item->date(), NSDateFormatterStyle::None, NSDateFormatterStyle::Short));
    EXPECT_FALSE(cell->innerTimeLabel()->text().empty());
    const CGRect time = cell->innerTimeLabel()->frame();
    // The detail line ends 8 points before the 60-point-wide time label.
    EXPECT_DOUBLE_EQ(CGRectGetMaxX(cell->innerDetailTextLabel()->frame()), time.origin.x - 8)
        << "the detail line ends before the time";
    EXPECT_DOUBLE_EQ(time.size.width, 60);
  }
}

TEST_F(RecordCellTest, TheSectionHeaderIsFilledThroughTheStandardLabels) {
  auto header = MonthGroupCell::initWithReuseIdentifier("Header");
  // The labels are filled through the base header type's standard labels, and the header must
  // still place them in its content view.
  std::shared_ptr<UITableViewHeaderFooterView> plain = header;
  plain->textLabel()->setText("3 RECORDINGS");
  plain->detailTextLabel()->setText("May");
  header->setFrame(CGRectMake(0, 0, 390, 30));
  header->layoutIfNeeded();
  EXPECT_EQ(header->textLabel()->superview(), header->contentView());
  // The title is 12 points and the detail 14; the title ends before the detail begins, and both
  // share one vertical centre.
  EXPECT_DOUBLE_EQ(header->textLabel()->font().pointSize(), 12);
  EXPECT_DOUBLE_EQ(header->detailTextLabel()->font().pointSize(), 14);
  EXPECT_LT(CGRectGetMaxX(header->textLabel()->frame()), header->detailTextLabel()->frame().origin.x);
  EXPECT_DOUBLE_EQ(CGRectGetMidY(header->textLabel()->frame()), CGRectGetMidY(header->detailTextLabel()->frame()));
}
