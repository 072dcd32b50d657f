// The mix and merge popovers driven as a user would in a launched application: what the user
// sets (volumes, "Repeats", the reference row, the order of rows, picked files) reaches the
// delegate, and a job started with it through the edit-job runner writes a result whose tones
// show those volumes, that alignment and that order.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>

#include "audio/Editor.h"
#include "audio/EditorAdapter.h"
#include "library/Helper.h"
#include "platform/render/ViewRenderer.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIDocumentPickerViewController.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UISwitch.h"
#include "platform/uikit/UITestDriver.h"
#include "platform/uikit/UIWindow.h"
#include "screens/MergeViewController.h"
#include "screens/MixViewController.h"
#include "shell/ControllerFactory.h"
#include "shell/DocumentChooserViewController.h"
#include "shell/RootViewController.h"
#include "tests/screens/ScreensFixture.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;
using screenstest::decode;
using screenstest::levelOf;
using screenstest::toneIn;

namespace {

// What the list does with the mix screen's answer (the job started through the runner directly).
class MixStarter : public MixViewControllerDelegate {
 public:
  // The mix screen's answer is recorded first: call count, alignment, reference index and a copy
  // of the volumes, so later changes on the screen do not alter what the test checks. Only when
  // startJob is set does it go on to run a job.
  void mixViewControllerDidDone(MixViewController& controller, bool isAlign, int64_t resultIndex) override {
    ++calls;
    align = isAlign;
    index = resultIndex;
    params = *controller.params();
    if (!startJob) return;
    auto items = controller.items();
    // The editor takes the reference item's format. The reference index is converted to a vector
    // index, and at() checks it against the item count.
    auto editor = Editor::createInstanceWithFormat(items->at(size_t(resultIndex))->format());
    std::vector<std::string> urls;
    // The job gets the files in row order, the volumes widened from float to double, the alignment
    // and the reference index. The reference item is also passed to the runner as the job's item.
    for (const auto& item : *items) urls.push_back(item->fullPath());
    editor->setProcessURLs(urls);
    editor->setProcessParams(std::vector<double>(params.begin(), params.end()));
    editor->setIsAlign(isAlign);
    editor->setMixResultIndex(resultIndex);
    EditorAdapter::shared()->executeWithEditor(editor, EditorJobTypeMix, {items->at(size_t(resultIndex))});
  }
  bool startJob = false;
  int calls = 0;
  bool align = false;
  int64_t index = -1;
  std::vector<float> params;
};

class MergeStarter : public MergeViewControllerDelegate {
 public:
  // The merge screen's answer is recorded as the display names in the final row order. A started
  // job takes the first item's format, all paths in that order, and the first item as its own.
  void mergeViewControllerDidDone(MergeViewController& controller) override {
    ++calls;
    order.clear();
    auto items = controller.items();
    for (const auto& item : *items) order.push_back(item->displayFilename());
    if (!startJob) return;
    auto editor = Editor::createInstanceWithFormat(items->front()->format());
    std::vector<std::string> urls;
    for (const auto& item : *items) urls.push_back(item->fullPath());
    editor->setProcessURLs(urls);
    EditorAdapter::shared()->executeWithEditor(editor, EditorJobTypeMerge, {items->front()});
  }
  bool startJob = false;
  int calls = 0;
  std::vector<std::string> order;
};

class MixMergeScreenTest : public ScreensTest {
 protected:
  // Each test starts from a launched application showing the library, so popovers have a root
  // screen to anchor to.
  void SetUp() override {
    ScreensTest::SetUp();
    launchToLibrary();
  }
  // Presents a popover the way the list does: anchored at the root view, from the topmost screen.
  void present(const std::shared_ptr<UIViewController>& popover) {
    popover->popoverPresentationController()->setSourceView(ControllerFactory::rootViewController()->view());
    ControllerFactory::presentViewController(popover, false);
    UITestDriver::pump();
    ASSERT_EQ(ControllerFactory::presentedViewController(), popover);
  }
  // The delegate is set before presentation, so no answer can arrive without a receiver.
  std::shared_ptr<MixViewController> openMix(std::vector<RecordItem::Ptr> items) {
    auto mix = MixViewController::init();
    mix->setItems(std::make_shared<std::vector<RecordItem::Ptr>>(std::move(items)));
    mix->setMixDelegate(mixStarter_);
    present(mix);
    return mix;
  }
  std::shared_ptr<MergeViewController> openMerge(std::vector<RecordItem::Ptr> items) {
    auto merge = MergeViewController::init();
    merge->setItems(std::make_shared<std::vector<RecordItem::Ptr>>(std::move(items)));
    merge->setMergeDelegate(mergeStarter_);
    present(merge);
    return merge;
  }
  // Laying the table out first creates the visible cells; cellForRowAtIndexPath returns only
  // those, and the cast gives null for any other kind of cell.
  static std::shared_ptr<MixTableViewCell> mixCell(const std::shared_ptr<MixViewController>& mix, NSInteger row) {
    auto table = mix->mixRootViewController()->tableView();
    table->layoutIfNeeded();
    return std::dynamic_pointer_cast<MixTableViewCell>(table->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(row, 0)));
  }
  // A file outside the library, picked in the document picker that "add" opens.
  void pickFile(const std::shared_ptr<UIBarButtonItem>& add, const fs::path& file) {
    ASSERT_TRUE(UITestDriver::tapBarItem(add));
    UITestDriver::pump();
    auto picker = std::dynamic_pointer_cast<UIDocumentPickerViewController>(ControllerFactory::presentedViewController());
    ASSERT_TRUE(picker);
    ASSERT_TRUE(picker->pickDocumentAtURL(file));
    UITestDriver::pump();
  }

  std::shared_ptr<MixStarter> mixStarter_ = std::make_shared<MixStarter>();
  std::shared_ptr<MergeStarter> mergeStarter_ = std::make_shared<MergeStarter>();
};

}  // namespace

// A is 4 seconds of 1000 Hz, B 3 seconds of 2000 Hz and C 10 seconds of 300 Hz, all at 0.3, so
// each one's share of the mix can be measured by its tone.
TEST_F(MixMergeScreenTest, TheMixScreensVolumesAlignmentAndReferenceMakeTheMixedFile) {
  auto a = recording("A.wav", {{4, 1000, 0.3}});
  auto b = recording("B.wav", {{3, 2000, 0.3}});
  auto c = recording("C.wav", {{10, 300, 0.3}});
  auto mix = openMix({a, b, c});
  auto page = mix->mixRootViewController();
  EXPECT_EQ(page->title(), Helper::shared().recordingStringWithCount(3));
  auto table = page->tableView();
  // On opening, the first row is selected and the header switch, which turns alignment on, is on.
  EXPECT_EQ(table->indexPathForSelectedRow(), NSIndexPath::indexPathForRow(0, 0)) << "the first row is the reference";
  EXPECT_TRUE(page->headerCell()->innerSwitch()->isOn());

  // The reference is the third row; the first one at half volume.
  ASSERT_TRUE(UITestDriver::tapRow(table, NSIndexPath::indexPathForRow(2, 0)));
  EXPECT_EQ(table->indexPathsForSelectedRows(), UITableView::IndexPaths{NSIndexPath::indexPathForRow(2, 0)});
  auto first = mixCell(mix, 0);
  ASSERT_TRUE(first);
  // Each minus step takes 10 off the volume: 100 − 5 × 10 = 50. The volume is kept as a fraction,
  // so params[0] becomes 0.5.
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(first->stepper()->decrement());
  EXPECT_EQ(first->stepper()->value(), 50);
  EXPECT_FLOAT_EQ((*mix->params())[0], 0.5f);

  mixStarter_->startJob = true;
  ASSERT_TRUE(UITestDriver::tapBarItem(page->mixButtonItem()));
  UITestDriver::pump();
  // The popover is dismissed before the delegate starts the job.
  EXPECT_NE(ControllerFactory::presentedViewController(), mix) << "the popover closes first";
  ASSERT_EQ(mixStarter_->calls, 1);
  EXPECT_TRUE(mixStarter_->align);
  EXPECT_EQ(mixStarter_->index, 2);
  EXPECT_EQ(mixStarter_->params, (std::vector<float>{0.5f, 1.0f, 1.0f}));
  runJob();
  EXPECT_EQ(EditorAdapter::shared()->lastMark(), EditorJobMark::Success);

  const auto names = documents();
  // The result is named after the reference row, here "C (mixed).wav".
  ASSERT_NE(std::find(names.begin(), names.end(), "C (mixed).wav"), names.end()) << "filed beside the reference";
  auto d = decode((documentsPath() / "C (mixed).wav").string());
  ASSERT_TRUE(d.ok);
  EXPECT_NEAR(d.seconds(), 10.0, 0.01) << "the reference's length";
  // The 300 Hz reference plays at 0.3 throughout, and A at half volume gives 0.3 × 0.5 = 0.15.
  EXPECT_NEAR(levelOf(d, 300, 1, 3), 0.3, 0.02);
  EXPECT_NEAR(levelOf(d, 1000, 1, 3), 0.15, 0.02) << "half volume";
  EXPECT_NEAR(levelOf(d, 2000, 0.5, 2.5), 0.3, 0.02);
  // "Repeats": the shorter recordings start again until the reference ends.
  EXPECT_NEAR(levelOf(d, 1000, 4.5, 7.5), 0.15, 0.02);
  EXPECT_NEAR(levelOf(d, 2000, 3.5, 5.5), 0.3, 0.02);
  EXPECT_NEAR(levelOf(d, 2000, 9.2, 9.9), 0.3, 0.02);
}

// With the switch on, the reference is the selected row. With it off, alignment is off and the
// reference is the longest recording whose duration is known, the earlier row on a tie, and row 0
// when no duration is known. Turning the switch on again selects row 0, not the longest.
TEST_F(MixMergeScreenTest, TheMixReferenceIsTheSelectedRowElseTheLongestKnownRecording) {
  struct Case {
    const char* name;
    std::vector<double> durations;  // cached durations, -1 unknown
    bool switchOff, switchOnAgain;
    NSInteger tapRow;  // -1 none
    bool align;
    int64_t index;
  };
  const Case cases[] = {
      {"nothing touched", {-1, -1, -1}, false, false, -1, true, 0},
      {"third row tapped", {-1, -1, -1}, false, false, 2, true, 2},
      {"off, nothing known", {-1, -1, -1}, true, false, -1, false, 0},
      {"off, longest known", {4, -1, 10}, true, false, -1, false, 2},
      {"off, a tie keeps the earlier", {5, 5, 3}, true, false, -1, false, 0},
      {"off, then on", {4, -1, 10}, true, true, -1, true, 0},
  };
  auto a = recording("A.wav", {{1, 300}});
  auto b = recording("B.wav", {{1, 500}});
  auto c = recording("C.wav", {{1, 700}});
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    a->setDuration(k.durations[0]);
    b->setDuration(k.durations[1]);
    c->setDuration(k.durations[2]);
    // Each case opens a new screen, so only the call count needs resetting between cases.
    mixStarter_->calls = 0;
    auto mix = openMix({a, b, c});
    auto page = mix->mixRootViewController();
    auto table = page->tableView();
    auto toggle = page->headerCell()->innerSwitch();
    if (k.switchOff) {
      ASSERT_TRUE(UITestDriver::tap(toggle));
      EXPECT_FALSE(table->indexPathForSelectedRow()) << "switching off removes the selection";
      // With alignment off, tapping a row is refused and selects nothing.
      EXPECT_FALSE(UITestDriver::tapRow(table, NSIndexPath::indexPathForRow(1, 0)));
      EXPECT_FALSE(table->indexPathForSelectedRow()) << "and forbids selecting";
    }
    if (k.switchOnAgain) {
      ASSERT_TRUE(UITestDriver::tap(toggle));
      EXPECT_EQ(table->indexPathForSelectedRow(), NSIndexPath::indexPathForRow(0, 0));
    }
    if (k.tapRow >= 0) UITestDriver::tapRow(table, NSIndexPath::indexPathForRow(k.tapRow, 0));
    ASSERT_TRUE(UITestDriver::tapBarItem(page->mixButtonItem()));
    UITestDriver::pump();
    ASSERT_EQ(mixStarter_->calls, 1);
    EXPECT_EQ(mixStarter_->align, k.align);
    EXPECT_EQ(mixStarter_->index, k.index);
    // No stepper is touched in these cases, so every volume stays 1.
    EXPECT_EQ(mixStarter_->params, (std::vector<float>{1, 1, 1}));
  }
}

TEST_F(MixMergeScreenTest, MixVolumesStepWithinTheirRangeAndPickedFilesJoinAtTheEnd) {
  auto a = recording("A.wav", {{1, 300}});
  auto b = recording("B.wav", {{1, 500}});
  auto c = recording("C.wav", {{1, 700}});
  auto mix = openMix({a, b, c});
  auto page = mix->mixRootViewController();
  auto second = mixCell(mix, 1);
  ASSERT_TRUE(second);
  // Three minus steps take the second row from 100 to 70, a volume of 0.7.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(second->stepper()->decrement());
  EXPECT_FLOAT_EQ((*mix->params())[1], 0.7f);
  // The && chain stops at the first refused step. From 70, three plus steps reach 100 and the
  // fourth is refused, so the whole expression is false.
  EXPECT_FALSE(second->stepper()->increment() && second->stepper()->increment() && second->stepper()->increment() &&
               second->stepper()->increment()) << "plus stops at 100";
  EXPECT_EQ(second->stepper()->value(), 100);
  // Minus steps repeat until one is refused, which leaves the floor of 10, a volume of 0.1.
  while (second->stepper()->decrement()) {
  }
  EXPECT_EQ(second->stepper()->value(), 10) << "minus stops at 10";
  EXPECT_FLOAT_EQ((*mix->params())[1], 0.1f);

  testsupport::TempDir outside;
  testsupport::writeFile(outside / "Street noise.wav", screenstest::toneWav({{1, 900}}));
  pickFile(page->navigationItem()->rightBarButtonItem(), outside / "Street noise.wav");
  // The picked file becomes a fourth row at the end, with its own volume of 1.0. The title still
  // counts the three recordings handed in.
  ASSERT_EQ(mix->items()->size(), 4u);
  // The picker hands over a copy of the picked file; the row stands for that copy.
  EXPECT_EQ(fs::path(mix->items()->back()->fullPath()).filename(), "Street noise.wav");
  EXPECT_TRUE(fs::exists(mix->items()->back()->fullPath()));
  EXPECT_EQ(mix->items()->back()->displayFilename(), "Street noise");
  EXPECT_EQ(mix->params()->size(), 4u);
  EXPECT_FLOAT_EQ(mix->params()->back(), 1.0f);
  EXPECT_EQ(page->tableView()->numberOfRowsInSection(0), 4);
  EXPECT_EQ(page->title(), Helper::shared().recordingStringWithCount(3)) << "the title counts what was handed over";
  // Each row shows its own volume, also after the cells were reused.
  page->tableView()->reloadData();
  EXPECT_EQ(mixCell(mix, 1)->stepper()->value(), 10);
  EXPECT_EQ(mixCell(mix, 0)->stepper()->value(), 100);

  // Tapping outside closes the popover without a job.
  ASSERT_TRUE(UITestDriver::tapOutsidePopover(ControllerFactory::rootViewController()));
  EXPECT_EQ(mixStarter_->calls, 0);
  EXPECT_FALSE(EditorAdapter::shared()->isRunning());
}

TEST_F(MixMergeScreenTest, TheMergeScreensOrderMakesTheMergedFile) {
  auto a = recording("A.wav", {{2, 300}});
  auto b = recording("B.wav", {{2, 500}});
  auto c = recording("C.wav", {{2, 700}});
  auto merge = openMerge({a, b, c});
  auto page = merge->mergeRootViewController();
  auto table = page->tableView();
  // The merge table is in editing mode from the start, with a style of None, so rows show reorder
  // handles but no delete buttons, and taps select nothing.
  EXPECT_TRUE(table->isEditing()) << "reorder handles from the start";
  EXPECT_EQ(page->title(), Helper::shared().recordingStringWithCount(3));
  for (NSInteger row = 0; row < 3; ++row) {
    EXPECT_EQ(page->editingStyleForRowAtIndexPath(*table, NSIndexPath::indexPathForRow(row, 0)),
              UITableViewCellEditingStyle::None) << "no delete buttons";
    EXPECT_FALSE(UITestDriver::tapRow(table, NSIndexPath::indexPathForRow(row, 0)));
  }
  EXPECT_TRUE(table->indexPathsForSelectedRows().empty()) << "a tap selects nothing";

  // Moving the third row to the top gives the order C, A, B, and the result is named after the
  // first row.
  ASSERT_TRUE(table->moveRowByUser(NSIndexPath::indexPathForRow(2, 0), NSIndexPath::indexPathForRow(0, 0)));
  mergeStarter_->startJob = true;
  ASSERT_TRUE(UITestDriver::tapBarItem(page->mergeButtonItem()));
  UITestDriver::pump();
  ASSERT_EQ(mergeStarter_->calls, 1);
  EXPECT_EQ(mergeStarter_->order, (std::vector<std::string>{"C", "A", "B"}));
  runJob();
  EXPECT_EQ(EditorAdapter::shared()->lastMark(), EditorJobMark::Success);
  const auto names = documents();
  ASSERT_NE(std::find(names.begin(), names.end(), "C (merged).wav"), names.end()) << "filed beside the first";
  auto d = decode((documentsPath() / "C (merged).wav").string());
  ASSERT_TRUE(d.ok);
  // Three 2-second recordings make 6 seconds. Each tone is checked 0.2 seconds inside its 2-second
  // stretch, so the sample stays clear of the joins.
  EXPECT_NEAR(d.seconds(), 6.0, 0.01);
  const std::vector<double> tones = {300, 500, 700};
  EXPECT_EQ(toneIn(d, 0.2, 1.8, tones), 700);
  EXPECT_EQ(toneIn(d, 2.2, 3.8, tones), 300);
  EXPECT_EQ(toneIn(d, 4.2, 5.8, tones), 500);
}

TEST_F(MixMergeScreenTest, AMergePickedFileJoinsAtTheEndAndTappingOutsideStartsNothing) {
  auto a = recording("A.wav", {{1, 300}});
  auto b = recording("B.wav", {{1, 500}});
  auto merge = openMerge({a, b});
  auto page = merge->mergeRootViewController();
  testsupport::TempDir outside;
  testsupport::writeFile(outside / "Intro.wav", screenstest::toneWav({{1, 900}}));
  pickFile(page->navigationItem()->rightBarButtonItem(), outside / "Intro.wav");
  // The picked file joins at the end as "Intro", while the title keeps counting the two recordings
  // handed in.
  ASSERT_EQ(merge->items()->size(), 3u);
  EXPECT_EQ(merge->items()->back()->displayFilename(), "Intro");
  EXPECT_EQ(page->tableView()->numberOfRowsInSection(0), 3);
  EXPECT_EQ(page->title(), Helper::shared().recordingStringWithCount(2));
  // The picked row moves like the others.
  ASSERT_TRUE(page->tableView()->moveRowByUser(NSIndexPath::indexPathForRow(2, 0), NSIndexPath::indexPathForRow(0, 0)));
  EXPECT_EQ(merge->items()->front()->displayFilename(), "Intro");

  // A cancelled picker changes nothing.
  ASSERT_TRUE(UITestDriver::tapBarItem(page->navigationItem()->rightBarButtonItem()));
  UITestDriver::pump();
  auto picker = std::dynamic_pointer_cast<UIDocumentPickerViewController>(ControllerFactory::presentedViewController());
  ASSERT_TRUE(picker);
  // Cancelling the picker adds no row and releases the screen's picker.
  ASSERT_TRUE(picker->cancel());
  UITestDriver::pump();
  EXPECT_EQ(merge->items()->size(), 3u);
  EXPECT_FALSE(page->documentPicker());

  ASSERT_TRUE(UITestDriver::tapOutsidePopover(ControllerFactory::rootViewController()));
  EXPECT_EQ(mergeStarter_->calls, 0);
  EXPECT_FALSE(EditorAdapter::shared()->isRunning());
}

namespace {

// The file chooser that "add" opens on the merge and on the mix screen covers the screens beneath
// it with its own bar, on a tablet-wide window (the settings column's bar beneath) and a phone's:
// the bar's pixels are the same whether the screens beneath are shown or hidden, so no pixel of
// their titles (the settings column's "Settings") shows through it.
TEST_F(MixMergeScreenTest, TheAddFileChoosersBarShowsNothingOfTheScreensBeneath) {
  // Each lambda finds the add button of one kind of screen. The static cast holds because every
  // case pairs its lambda with the screen it opens.
  auto mergeAdd = [](const std::shared_ptr<UIViewController>& c) {
    return std::static_pointer_cast<MergeViewController>(c)->mergeRootViewController()->navigationItem()->rightBarButtonItem();
  };
  auto mixAdd = [](const std::shared_ptr<UIViewController>& c) {
    return std::static_pointer_cast<MixViewController>(c)->mixRootViewController()->navigationItem()->rightBarButtonItem();
  };
  const struct {
    const char* screen;
    double width, height;
    std::function<std::shared_ptr<UIBarButtonItem>(const std::shared_ptr<UIViewController>&)> add;
  } cases[] = {{"merge", 1180, 820, mergeAdd}, {"mix", 1180, 820, mixAdd}, {"merge", 390, 844, mergeAdd}, {"mix", 390, 844, mixAdd}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.screen) + " at " + std::to_string(int(c.width)) + " points");
    // The fixture is rebuilt for each case, so the device size described next is in place before
    // the application launches.
    ScreensTest::TearDown();
    ScreensTest::SetUp();
    describeDevice(c.width, c.height);
    ViewRenderer::installDesktopServices();
    launchToLibrary();
    // The picker is made to show DocumentChooserViewController as its content; the chooser is set
    // back to nullptr at the end so later tests get the default picker.
    UIDocumentPickerViewController::setChooser(
        [](const std::shared_ptr<UIDocumentPickerViewController>& picker) { DocumentChooserViewController::showInPicker(picker); });
    auto a = recording("A.wav", {{1, 300}});
    auto b = recording("B.wav", {{1, 500}});
    std::shared_ptr<UIViewController> screen;
    if (std::string(c.screen) == "merge")
      screen = openMerge({a, b});
    else
      screen = openMix({a, b});
    ASSERT_TRUE(screen);
    ASSERT_TRUE(UITestDriver::tapBarItem(c.add(screen)));
    UITestDriver::pump();
    auto picker = std::dynamic_pointer_cast<UIDocumentPickerViewController>(ControllerFactory::presentedViewController());
    ASSERT_TRUE(picker);
    ASSERT_FALSE(picker->childViewControllers().empty());
    auto nav = std::dynamic_pointer_cast<UINavigationController>(picker->childViewControllers().front());
    ASSERT_TRUE(nav);
    auto window = UIApplication::shared().keyWindow();
    ASSERT_TRUE(window);
    window->layoutIfNeeded();
    // Passing nullptr converts the bar's bounds into the window's coordinates.
    const CGRect bar = nav->navigationBar()->convertRectToView(nav->navigationBar()->bounds(), nullptr);
    ASSERT_GT(bar.size.height, 0);
    // Rendering at scale 1 makes one point one pixel, so the bar's rect can serve directly as
    // pixel coordinates in both images.
    auto shown = ViewRenderer::imageOfView(*window, 1);
    // The screens beneath the chooser hidden: the root screen and the merge or mix popover.
    auto root = ControllerFactory::rootViewController()->view();
    // The window is rendered again with the root screen and the popover hidden, then both are
    // shown again, so the two images differ only in what lies beneath the chooser.
    root->setHidden(true);
    screen->view()->setHidden(true);
    auto hidden = ViewRenderer::imageOfView(*window, 1);
    root->setHidden(false);
    screen->view()->setHidden(false);
    ASSERT_TRUE(shown && hidden);
    int differing = 0;
    for (int y = int(bar.origin.y); y < int(CGRectGetMaxY(bar)); ++y)
      for (int x = int(bar.origin.x); x < int(CGRectGetMaxX(bar)); ++x)
        differing += shown->CGImage()->pixel(x, y) != hidden->CGImage()->pixel(x, y);
    EXPECT_EQ(differing, 0) << "pixels of the screens beneath show through the chooser's bar";
    // Its own title is drawn there: the bar is not blank.
    int titled = 0;
    // The bar's background is sampled 2 pixels in from its top-left corner. Pixels along the bar's
    // middle row that differ from it are counted, and more than 10 means a title is drawn there.
    const uint32_t background = shown->CGImage()->pixel(int(bar.origin.x) + 2, int(bar.origin.y) + 2);
    for (int x = int(bar.origin.x); x < int(CGRectGetMaxX(bar)); ++x)
      titled += shown->CGImage()->pixel(x, int(CGRectGetMidY(bar))) != background;
    EXPECT_GT(titled, 10) << "the chooser's bar shows no title";
    // Cancelling the picker and clearing the chooser leave the next case, and later tests,
    // starting without either.
    ASSERT_TRUE(picker->cancel());
    UITestDriver::pump();
    UIDocumentPickerViewController::setChooser(nullptr);
  }
}

}  // namespace
