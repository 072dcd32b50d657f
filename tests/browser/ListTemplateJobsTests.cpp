// The edit jobs started from the list template's sheets: each files its result beside its source;
// a merge whose first input was picked outside the library files into the library; the picker of
// a second input.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "audio/EditorAdapter.h"
#include "platform/foundation/NSLocalizedString.h"
#include "platform/foundation/RunLoop.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UITestDriver.h"
#include "shell/ControllerFactory.h"
#include "shell/RootViewController.h"
#include "tests/browser/ListTemplateFixture.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace {
// Runs the main loop until the job runner's overlay has come and gone.
void waitForJob() {
  auto adapter = EditorAdapter::shared();
  testsupport::runMainUntil([&] { return adapter->isRunning(); });
  for (int i = 0; i < 3000 && adapter->isRunning(); ++i) {
    RunLoop::main().runUntil([] { return false; }, 0.01);
    RunLoop::main().advance(0.1);
  }
  EXPECT_FALSE(adapter->isRunning()) << "the job did not end";
}

struct JobCase {
  std::string what;
  std::function<void(FolderTestList&, const RecordItem::Ptr&)> start;
  std::string choice;  // the sheet row to choose, empty when the job starts at once
  std::string result;  // the new file beside the source
};
}  // namespace

TEST_F(ListTemplateTest, EachEditJobFilesItsResultBesideItsSource) {
  using L = FolderTestList;
  const JobCase cases[] = {
      {"convert", [](L& l, const auto& i) { l.convertTo({i}); }, "M4A", "Recording 01.m4a"},
      {"voice", [](L& l, const auto& i) { l.voiceChanger(i); }, "Female", "Recording 01 (female).wav"},
      {"volume", [](L& l, const auto& i) { l.volumeZoom(i); }, "×3", "Recording 01 (volume×3).wav"},
      {"ringtone", [](L& l, const auto& i) { l.ringtone(i); }, "", "Recording 01 (ringtone).m4r"},
      {"speed", [](L& l, const auto& i) { l.okButtonClick(i, 0.5f); }, "", "Recording 01 (speed×0.5).wav"},
      {"merge", [](L& l, const auto& i) { l.mergeRecords({i, l.recordsGroupArray()[0][2 + 3]}); }, "",
       "Recording 01 (merged).wav"},
      {"mix", [](L& l, const auto& i) { l.mixRecords({i, l.recordsGroupArray()[0][2 + 3]}); }, "",
       "Recording 01 (mixed).wav"},
  };
  auto list = showList("Alpha");
  auto item = itemNamed(list, "Recording 01");
  ASSERT_EQ(list->recordsGroupArray()[0][5]->displayFilename(), "Recording 17");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.start(*list, item);
    RunLoop::main().runUntilIdle();
    if (!c.choice.empty()) {
      ASSERT_TRUE(UITestDriver::chooseAlertAction(ControllerFactory::rootViewController(), NSLocalizedString(c.choice)));
    }
    waitForJob();
    EXPECT_EQ(EditorAdapter::shared()->lastMark(), EditorJobMark::Success);
    EXPECT_TRUE(fs::is_regular_file(documents() / "Alpha" / c.result)) << testing::PrintToString(listDir(documents() / "Alpha"));
    EXPECT_TRUE(folder("Alpha")->childWithFilename(c.result)) << "entered into the library";
  }
}

TEST_F(ListTemplateTest, TheSpeedChooserAtOneStartsNothing) {
  auto list = showList("Alpha");
  list->okButtonClick(itemNamed(list, "Recording 01"), 1.0f);
  RunLoop::main().runUntilIdle();
  EXPECT_FALSE(EditorAdapter::shared()->isRunning());
}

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
  fs::create_directories(outside.path() / "Folder.wav");  // a folder named like a WAV file
  list->mixRecords({item});
  RunLoop::main().runUntilIdle();
  ASSERT_TRUE(list->documentPicker());
  list->documentPicker()->pickDocumentAtURL(outside.path() / "Folder.wav");
  RunLoop::main().runUntilIdle();
  EXPECT_FALSE(EditorAdapter::shared()->isRunning()) << "a folder is no input";
  EXPECT_FALSE(list->documentPicker());

  testsupport::writeFile(outside.path() / "Other.wav", testsupport::silentWav(8000, 8000));
  list->mergeRecords({item});
  RunLoop::main().runUntilIdle();
  list->documentPicker()->pickDocumentAtURL(outside.path() / "Other.wav");
  waitForJob();
  EXPECT_TRUE(fs::is_regular_file(documents() / "Alpha" / "Recording 09 (merged).wav"));
  EXPECT_TRUE(fs::exists(outside.path() / "Other.wav")) << "the picked file stays with its owner";
}
