// The edit jobs started from the list template's sheets: each files its result beside its source
// (merge and mix through their screens); a merge or mix whose first or reference input was picked
// outside the library files into the library, also when started from the screens; the picker of a
// second input.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "audio/EditorAdapter.h"
#include "platform/foundation/NSLocalizedString.h"
#include "platform/foundation/RunLoop.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UITestDriver.h"
#include "screens/MergeViewController.h"
#include "screens/MixViewController.h"
#include "shell/ControllerFactory.h"
#include "shell/RootViewController.h"
#include "tests/browser/ListTemplateFixture.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace {
// Runs the main loop until the job runner's overlay has come and gone.
void waitForJob() {
  auto adapter = EditorAdapter::shared();
  // Waits first for the job to start, so the loop below cannot end before the job has begun.
  testsupport::runMainUntil([&] { return adapter->isRunning(); });
  // Each turn runs the loop for at most 0.01 and moves its clock by 0.1. After 3000 turns, that is
  // 300 of loop time, a job still running is reported.
  for (int i = 0; i < 3000 && adapter->isRunning(); ++i) {
    RunLoop::main().runUntil([] { return false; }, 0.01);
    RunLoop::main().advance(0.1);
  }
  EXPECT_FALSE(adapter->isRunning()) << "the job did not end";
}

// One edit job: how to start it on an item, what the user answers, and the file name it must
// produce beside the source.
struct JobCase {
  std::string what;
  std::function<void(FolderTestList&, const RecordItem::Ptr&)> start;
  std::function<void()> answer;  // what the user does on the sheet or screen that opens; empty: none opens
  std::string result;            // the new file beside the source
};

// The action is found by its localized title, so keys are passed untranslated. A failing ASSERT
// inside the lambda only leaves the lambda, so callers check HasFatalFailure afterwards.
std::function<void()> chooseRow(const std::string& key) {
  return [key] {
    ASSERT_TRUE(UITestDriver::chooseAlertAction(ControllerFactory::rootViewController(), NSLocalizedString(key)));
  };
}

std::shared_ptr<MergeViewController> shownMerge() {
  // The screen is on top only after the run loop has turned.
  RunLoop::main().runUntilIdle();
  return std::dynamic_pointer_cast<MergeViewController>(ControllerFactory::presentedViewController());
}

std::shared_ptr<MixViewController> shownMix() {
  RunLoop::main().runUntilIdle();
  return std::dynamic_pointer_cast<MixViewController>(ControllerFactory::presentedViewController());
}

void tapMerge() {
  auto screen = shownMerge();
  ASSERT_TRUE(screen) << "the merge screen is shown";
  ASSERT_TRUE(UITestDriver::tapBarItem(screen->mergeRootViewController()->mergeButtonItem()));
}

void tapMix() {
  auto screen = shownMix();
  ASSERT_TRUE(screen) << "the mix screen is shown";
  ASSERT_TRUE(UITestDriver::tapBarItem(screen->mixRootViewController()->mixButtonItem()));
}

std::vector<std::string> namesOf(const std::vector<RecordItem::Ptr>& items) {
  std::vector<std::string> names;
  for (const auto& item : items) names.push_back(item->displayFilename());
  return names;
}
}  // namespace

TEST_F(ListTemplateTest, EachEditJobFilesItsResultBesideItsSource) {
  using L = FolderTestList;
  // Every case starts on Recording 01, a WAV in Alpha. Merge and mix take index 2 + 3 of group 0
  // as the second input: past the two folders, the fourth recording, which the assertion below
  // pins as Recording 17. Ringtone and speed open no sheet.
  const JobCase cases[] = {
      {"convert", [](L& l, const auto& i) { l.convertTo({i}); }, chooseRow("M4A"), "Recording 01.m4a"},
      {"voice", [](L& l, const auto& i) { l.voiceChanger(i); }, chooseRow("Female"), "Recording 01 (female).wav"},
      {"volume", [](L& l, const auto& i) { l.volumeZoom(i); }, chooseRow("×3"), "Recording 01 (volume×3).wav"},
      {"ringtone", [](L& l, const auto& i) { l.ringtone(i); }, {}, "Recording 01 (ringtone).m4r"},
      {"speed", [](L& l, const auto& i) { l.okButtonClick(i, 0.5f); }, {}, "Recording 01 (speed×0.5).wav"},
      {"merge", [](L& l, const auto& i) { l.mergeRecords({i, l.recordsGroupArray()[0][2 + 3]}); }, tapMerge,
       "Recording 01 (merged).wav"},
      {"mix", [](L& l, const auto& i) { l.mixRecords({i, l.recordsGroupArray()[0][2 + 3]}); }, tapMix,
       "Recording 01 (mixed).wav"},
  };
  auto list = showList("Alpha");
  auto item = itemNamed(list, "Recording 01");
  ASSERT_EQ(list->recordsGroupArray()[0][5]->displayFilename(), "Recording 17");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases run one after another on the same list, and each waits for its job before the next
    // starts.
    c.start(*list, item);
    RunLoop::main().runUntilIdle();
    if (c.answer) {
      c.answer();
      // An ASSERT inside an answer only leaves the answer, so the test stops here.
      if (testing::Test::HasFatalFailure()) return;
    }
    waitForJob();
    EXPECT_EQ(EditorAdapter::shared()->lastMark(), EditorJobMark::Success);
    // On failure the folder listing is printed.
    EXPECT_TRUE(fs::is_regular_file(documents() / "Alpha" / c.result)) << testing::PrintToString(listDir(documents() / "Alpha"));
    EXPECT_TRUE(folder("Alpha")->childWithFilename(c.result)) << "entered into the library";
  }
}

// At factor 1 no job starts.
TEST_F(ListTemplateTest, TheSpeedChooserAtOneStartsNothing) {
  auto list = showList("Alpha");
  list->okButtonClick(itemNamed(list, "Recording 01"), 1.0f);
  RunLoop::main().runUntilIdle();
  EXPECT_FALSE(EditorAdapter::shared()->isRunning());
}

// The picked file lies outside documents. With a library item among the inputs, the result is
// named after it and filed beside it: Recording 05, not the picked first input.
TEST_F(ListTemplateTest, AMergeWhoseFirstInputWasPickedFilesIntoTheLibrary) {
  auto list = showList("Alpha");
  testsupport::TempDir outside;
  const fs::path pickedPath = outside.path() / "Picked.wav";
  testsupport::writeFile(pickedPath, testsupport::silentWav(8000, 8000));
  auto picked = RecordItem::initWithPath(pickedPath.string());
  picked->setCustomDisplayName("Picked");
  list->mergeViewControllerDidDone({picked, itemNamed(list, "Recording 05")});
  waitForJob();
  EXPECT_TRUE(fs::is_regular_file(documents() / "Alpha" / "Recording 05 (merged).wav"));
  EXPECT_EQ(listDir(outside.path()), std::vector<std::string>{"Picked.wav"}) << "nothing is written beside a picked file";

  // Both inputs picked: the folder on screen takes the result.
  list->mixViewControllerDidDone({picked, picked}, {1.0, 0.5}, false, 1);
  waitForJob();
  EXPECT_TRUE(fs::is_regular_file(documents() / "Alpha" / "Picked (mixed).wav"));
  EXPECT_EQ(listDir(outside.path()), std::vector<std::string>{"Picked.wav"});
}

// A merge of one recording asks for its second input through a document picker and holds the
// recording in withItem until the pick. A cancel clears both.
TEST_F(ListTemplateTest, TheSecondInputOfAMergeComesFromThePicker) {
  auto list = showList("Alpha");
  auto item = itemNamed(list, "Recording 09");
  list->mergeRecords({item});
  RunLoop::main().runUntilIdle();
  auto picker = list->documentPicker();
  ASSERT_TRUE(picker);
  EXPECT_EQ(list->withItem(), item);
  picker->cancel();
  RunLoop::main().runUntilIdle();
  EXPECT_FALSE(list->documentPicker()) << "nothing pending after a cancel";
  EXPECT_FALSE(list->withItem());

  testsupport::TempDir outside;
  // A directory named like a WAV file. Picking it starts no job, opens no mix screen and clears
  // the picker.
  fs::create_directories(outside.path() / "Folder.wav");  // a folder named like a WAV file
  list->mixRecords({item});
  RunLoop::main().runUntilIdle();
  ASSERT_TRUE(list->documentPicker());
  list->documentPicker()->pickDocumentAtURL(outside.path() / "Folder.wav");
  RunLoop::main().runUntilIdle();
  EXPECT_FALSE(EditorAdapter::shared()->isRunning()) << "a folder is no input";
  EXPECT_FALSE(shownMix());
  EXPECT_FALSE(list->documentPicker());

  testsupport::writeFile(outside.path() / "Other.wav", testsupport::silentWav(8000, 8000));
  // With a real file picked, the merge screen opens with the recording first and the picked file
  // second.
  list->mergeRecords({item});
  RunLoop::main().runUntilIdle();
  list->documentPicker()->pickDocumentAtURL(outside.path() / "Other.wav");
  auto merge = shownMerge();
  ASSERT_TRUE(merge) << "the merge screen opens with the recording and the picked file";
  EXPECT_EQ(namesOf(*merge->items()), (std::vector<std::string>{"Recording 09", "Other"}));
  tapMerge();
  waitForJob();
  EXPECT_TRUE(fs::is_regular_file(documents() / "Alpha" / "Recording 09 (merged).wav"));
  EXPECT_TRUE(fs::exists(outside.path() / "Other.wav")) << "the picked file stays with its owner";
}

// The screens take recordings only, in the order given. With Sub A dropped, the first call leaves
// one recording, so nothing opens.
TEST_F(ListTemplateTest, TheMergeAndMixScreensOpenWithTheSheetsRecordingsAndReportBackInTheirOrder) {
  auto list = showList("Alpha");
  auto first = itemNamed(list, "Recording 01"), second = itemNamed(list, "Recording 05"),
       third = itemNamed(list, "Recording 09");
  // Folders among the selection are left out; fewer than two recordings open nothing.
  list->mergeRecords({itemNamed(list, "Sub A"), first});
  EXPECT_FALSE(shownMerge());
  list->mergeRecords({first, itemNamed(list, "Sub A"), second, third});
  auto merge = shownMerge();
  ASSERT_TRUE(merge);
  EXPECT_EQ(merge->mergeDelegate(), std::static_pointer_cast<MergeViewControllerDelegate>(list));
  EXPECT_EQ(namesOf(*merge->items()), (std::vector<std::string>{"Recording 01", "Recording 05", "Recording 09"}));
  // Moving row 2 to row 0 puts Recording 09 first, and the result is named after it.
  ASSERT_TRUE(merge->mergeRootViewController()->tableView()->moveRowByUser(NSIndexPath::indexPathForRow(2, 0),
                                                                           NSIndexPath::indexPathForRow(0, 0)));
  tapMerge();
  waitForJob();
  // Named after the first item in the order the user left: the one moved to the top.
  EXPECT_TRUE(folder("Alpha")->childWithFilename("Recording 09 (merged).wav"));

  list->mixRecords({first, second, third});
  auto mix = shownMix();
  ASSERT_TRUE(mix);
  EXPECT_EQ(mix->mixDelegate(), std::static_pointer_cast<MixViewControllerDelegate>(list));
  auto page = mix->mixRootViewController();
  // Tapping row 1 makes Recording 05 the mix's reference, which names the result and chooses its
  // folder.
  ASSERT_TRUE(UITestDriver::tapRow(page->tableView(), NSIndexPath::indexPathForRow(1, 0)));  // the reference
  tapMix();
  waitForJob();
  EXPECT_TRUE(folder("Alpha")->childWithFilename("Recording 05 (mixed).wav")) << "filed beside the reference";
}

TEST_F(ListTemplateTest, AMergeAndAMixFromTheScreensWhoseFirstOrReferenceInputWasPickedFileIntoTheLibrary) {
  auto list = showList("Alpha");
  auto item = itemNamed(list, "Recording 05");
  testsupport::TempDir outside;
  const fs::path pickedPath = outside.path() / "Picked.wav";
  testsupport::writeFile(pickedPath, testsupport::silentWav(8000, 8000));
  // "More", then the job's row: the picker for the second input, then the screen with both.
  auto openWithPicked = [&](const std::string& row) {
    list->moreAction(item);
    RunLoop::main().runUntilIdle();
    chooseRow(row)();
    RunLoop::main().runUntilIdle();
    auto picker = list->documentPicker();
    ASSERT_TRUE(picker);
    ASSERT_TRUE(picker->pickDocumentAtURL(pickedPath));
    RunLoop::main().runUntilIdle();
  };
  std::vector<fs::path> handed;  // where the picked inputs lay when the jobs ran

  openWithPicked("MergeAction");
  if (HasFatalFailure()) return;
  auto merge = shownMerge();
  ASSERT_TRUE(merge);
  ASSERT_EQ(merge->items()->size(), 2u);
  EXPECT_EQ(merge->items()->front(), item);
  // Moving the picked row to the top makes the picked file the first input; the result is still
  // named after Recording 05 and filed beside it.
  ASSERT_TRUE(merge->mergeRootViewController()->tableView()->moveRowByUser(NSIndexPath::indexPathForRow(1, 0),
                                                                           NSIndexPath::indexPathForRow(0, 0)));
  EXPECT_EQ(namesOf(*merge->items()), (std::vector<std::string>{"Picked", "Recording 05"})) << "the picked file first";
  // Records the folder of the picked input as the screen holds it, checked at the end for stray
  // output.
  handed.push_back(fs::path(merge->items()->front()->fullPath()).parent_path());
  tapMerge();
  waitForJob();
  EXPECT_EQ(EditorAdapter::shared()->lastMark(), EditorJobMark::Success);
  EXPECT_TRUE(fs::is_regular_file(documents() / "Alpha" / "Recording 05 (merged).wav"));
  EXPECT_TRUE(folder("Alpha")->childWithFilename("Recording 05 (merged).wav")) << "entered into the library";

  openWithPicked("MixAction");
  if (HasFatalFailure()) return;
  auto mix = shownMix();
  ASSERT_TRUE(mix);
  ASSERT_EQ(mix->items()->size(), 2u);
  // The picked input is the last item here, and tapping row 1 makes it the reference.
  handed.push_back(fs::path(mix->items()->back()->fullPath()).parent_path());
  ASSERT_TRUE(UITestDriver::tapRow(mix->mixRootViewController()->tableView(), NSIndexPath::indexPathForRow(1, 0)));
  tapMix();  // the picked file is the reference
  waitForJob();
  EXPECT_EQ(EditorAdapter::shared()->lastMark(), EditorJobMark::Success);
  EXPECT_TRUE(fs::is_regular_file(documents() / "Alpha" / "Recording 05 (mixed).wav"));
  EXPECT_TRUE(folder("Alpha")->childWithFilename("Recording 05 (mixed).wav"));

  // Neither the picked file's own folder nor the folder of the input handed to each screen gains
  // any file.
  EXPECT_EQ(listDir(outside.path()), std::vector<std::string>{"Picked.wav"}) << "nothing beside the outside file";
  for (const auto& folderOfPicked : handed)
    EXPECT_EQ(listDir(folderOfPicked), std::vector<std::string>{"Picked.wav"}) << "nor beside the copy handed over";
}
