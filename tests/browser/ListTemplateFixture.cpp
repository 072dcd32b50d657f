/*
 * Builds the world the list tests run in, plus a minimal list on the template. SetUp writes three
 * folders of 20 recordings to disk, with file times rising with the recording's number and Alpha's
 * two sub-folders newer still, then launches the application and waits for its library load.
 * showList pushes a FolderTestList for one folder, loads it and lays its table out. load copies
 * the folder's children into the search source, and searchWithKey filters them into one group,
 * rebuilds the play queue and reloads the table. The lookup helpers search only the rows shown, so
 * an item hidden by a filter is not found.
 */
#include "tests/browser/ListTemplateFixture.h"

#include "audio/PlayingCenter.h"
#include "browser/RecordCell.h"
#include "library/Settings.h"
#include "platform/foundation/RunLoop.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UITestDriver.h"
#include "shell/ControllerFactory.h"
#include "shell/MainNavigationController.h"
#include "shell/MainViewController.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

std::shared_ptr<FolderTestList> FolderTestList::make(const RecordItem::Ptr& folder) {
  std::shared_ptr<FolderTestList> list(new FolderTestList);
  // The folder is set before init(), so anything init asks of parentItem() already gets it.
  list->folder_ = folder;
  list->init();
  return list;
}

void FolderTestList::load() {
  // Applying the current key again keeps a filter across a reload.
  recordsSearchRef() = folder_->children();
  searchWithKey(searchKey());
}

void FolderTestList::searchWithKey(const std::optional<std::string>& key) {
  // Every call is recorded, nullopt included.
  searches.push_back(key);
  Items rows;
  for (const auto& item : recordsSearchRef())
    if (maskWithKey(key.value_or(""), item)) rows.push_back(item);
  // The result is always one group, even when it is empty.
  recordsGroupArray() = {rows};
  // The queue is rebuilt from the new group before the table reloads, so rows and queue agree.
  generatePlayRecords();
  tableView()->reloadData();
}

std::shared_ptr<UITableViewCell> FolderTestList::cellForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) {
  auto cell = std::dynamic_pointer_cast<RecordCell>(tableView.dequeueReusableCellWithIdentifier("Cell"));
  if (!cell) cell = RecordCell::initWithReuseIdentifier("Cell");
  // Delegate and item are set on every call, because a dequeued cell may have shown another row.
  cell->setDelegate(std::static_pointer_cast<FolderTestList>(shared_from_this()));
  cell->setItem(itemForIndexPath(indexPath));
  return cell;
}

std::vector<std::string> FolderTestList::rowNames() {
  std::vector<std::string> names;
  for (const auto& group : recordsGroupArray())
    for (const auto& item : group) names.push_back(item->displayFilename());
  return names;
}

const std::vector<std::string>& ListTemplateTest::formats() {
  static const std::vector<std::string> f{"wav", "mp3", "m4a", "amr"};
  return f;
}

void ListTemplateTest::SetUp() {
  LibraryTest::SetUp();
  RunLoop::main().resetForTesting(true);
  Settings::resetForTesting();
  UIApplication::shared().resetForTesting();
  ControllerFactory::resetForTesting();
  const std::string silence = testsupport::silentWav(8000, 8000);
  for (const std::string name : {"Alpha", "Beta", "Gamma"}) {
    for (int i = 1; i <= 20; ++i) {
      // File i takes formats[(i − 1) % 4]. Files 1, 5, 9, 13 and 17 are WAV, 2, 6 and so on MP3,
      // 3, 7 and so on M4A, and 4, 8 up to 20 AMR.
      const std::string& format = formats()[static_cast<size_t>(i - 1) % formats().size()];
      char file[64];
      std::snprintf(file, sizeof file, "Recording %02d.%s", i, format.c_str());
      // AMR files get only a header line, and every other format gets the same WAV bytes. Time
      // 1.7e9 + i makes Recording 20 the newest.
      makeFile(documents() / name / file, 1.7e9 + i, format == "amr" ? std::string("#!AMR\n") : silence);
    }
    // The folder is made after its files, so its time is set last.
    makeDir(documents() / name, 1.7e9);
  }
  // Both sub-folders are newer than any recording, and Sub B is the newest.
  makeDir(documents() / "Alpha" / "Sub A", 1.7e9 + 100);
  makeDir(documents() / "Alpha" / "Sub B", 1.7e9 + 101);
  // The application runs as launched, past the first-launch theme question.
  Settings::shared().setThemeDidPrompt(true);
  app_ = std::make_shared<AppDelegate>();
  app_->setLoader([] { RecordsManager::shared().loadRecords(); });
  UIApplication::shared().setDelegate(app_);
  UIApplication::shared().launch();
  // Blocks until the app's loader reports it has loaded.
  testsupport::runMainUntil([this] { return app_->didLoad(); });
  RunLoop::main().runUntilIdle();
}

void ListTemplateTest::TearDown() {
  // Playback stops, and any loading finishes, before the app shuts down.
  PlayingCenter::shared()->stop();
  testsupport::runMainUntil([this] { return app_->isLoaded(); });
  app_->shutdown();
  RunLoop::main().runUntilIdle();
  UIApplication::shared().resetForTesting();
  ControllerFactory::resetForTesting();
  LibraryTest::TearDown();
}

RecordItem::Ptr ListTemplateTest::folder(const std::string& name) {
  return store().localRoot()->childWithFilename(name);
}

std::shared_ptr<FolderTestList> ListTemplateTest::showList(const std::string& folderName) {
  auto item = folder(folderName);
  EXPECT_TRUE(item) << folderName;
  auto list = FolderTestList::make(item);
  // The list is pushed before load(), so it loads inside the navigation stack.
  ControllerFactory::mainViewController()->mainNavigationController()->pushViewController(list, false);
  list->load();
  layout(list);
  RunLoop::main().runUntilIdle();
  return list;
}

void ListTemplateTest::layout(const std::shared_ptr<FolderTestList>& list) {
  auto table = list->tableView();
  // A fixed frame gives every test the same row rectangles.
  table->setFrame(CGRectMake(0, 0, 390, 700));
  table->layoutIfNeeded();
}

NSIndexPath ListTemplateTest::rowOf(const std::shared_ptr<FolderTestList>& list, const std::string& displayName) {
  auto path = list->indexPathForItem(itemNamed(list, displayName));
  EXPECT_TRUE(path) << displayName;
  // A missing name fails the expectation and yields row -1 of section -1, so the test goes on with
  // a path that names no row.
  return path.value_or(NSIndexPath::indexPathForRow(-1, -1));
}

std::shared_ptr<RecordCell> ListTemplateTest::longPressRow(const std::shared_ptr<FolderTestList>& list,
                                                        const std::string& displayName) {
  auto table = list->tableView();
  const CGRect row = table->rectForRowAtIndexPath(rowOf(list, displayName));
  // x = 200 lies inside the 390-point-wide row.
  const bool pressed = UITestDriver::longPress(table, CGPointMake(200, CGRectGetMidY(row)));
  EXPECT_TRUE(pressed) << "the long press on " << displayName << " was not taken";
  if (!pressed) return nullptr;
  // The cell is fetched after the press, so it shows what the press did.
  return std::dynamic_pointer_cast<RecordCell>(table->cellForRowAtIndexPath(rowOf(list, displayName)));
}

RecordItem::Ptr ListTemplateTest::itemNamed(const std::shared_ptr<FolderTestList>& list, const std::string& displayName) {
  // Looks only through the shown groups.
  for (const auto& group : list->recordsGroupArray())
    for (const auto& item : group)
      if (item->displayFilename() == displayName) return item;
  return nullptr;
}

std::vector<std::string> ListTemplateTest::shownSheet() {
  // A sheet is presented through the run loop, so the loop runs before it is read.
  RunLoop::main().runUntilIdle();
  std::vector<std::string> titles;
  auto alert = std::dynamic_pointer_cast<UIAlertController>(ControllerFactory::presentedViewController());
  if (!alert) return titles;
  for (const auto& action : alert->actions()) titles.push_back(action->title());
  return titles;
}

void ListTemplateTest::dismissShown() {
  RunLoop::main().runUntilIdle();
  ControllerFactory::dismissViewController();
  RunLoop::main().runUntilIdle();
}
