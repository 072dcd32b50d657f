// The application's end while the first launch indexes a large library: the end does not wait for
// the rest of the index, and the next launch goes on where it stopped.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "library/DurationSource.h"
#include "library/RecordsManager.h"
#include "platform/services/CSSearchableIndex.h"
#include "platform/uikit/UIApplication.h"
#include "shell/ControllerFactory.h"
#include "tests/shell/ShellFixture.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

// Reads every duration as 1 s, taking 10 ms per file as a slow disk would.
struct SlowDurations : DurationSource {
  std::atomic<int> reads{0};
  double durationOfFile(const std::string&, const std::string&) override {
    ++reads;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return 1.0;
  }
};

TEST_F(ShellTest, TheEndDuringTheFirstIndexingDoesNotWaitForItAndTheNextLaunchGoesOn) {
  constexpr int kTakes = 300;  // 3 s of reading at 10 ms a file
  const fs::path documents = RecordsManager::shared().documentRoot();
  for (int i = 0; i < kTakes; ++i)
    testsupport::writeFile(documents / ("Take " + std::to_string(i) + ".wav"), testsupport::silentWav(8000, 80));
  auto slow = std::make_shared<SlowDurations>();
  DurationSource::setCurrent(slow);
  struct Restore {
    ~Restore() { DurationSource::setCurrent(nullptr); }
  } restore;
  auto& index = CSSearchableIndex::defaultSearchableIndex();

  launchToRoot();
  // The first screen's rows read durations too, on a thread of their own: the end comes once the
  // launch is well under way, so that the index has read some entries however busy the machine.
  testsupport::runMainUntil([&] { return slow->reads.load() >= 20; });
  ASSERT_GE(slow->reads.load(), 20);
  UIApplication::shared().terminate();
  const int readAtTheEnd = slow->reads.load();
  EXPECT_LT(readAtTheEnd, kTakes / 2) << "the end waited for the index";
  const size_t written = index.allIdentifiers().size();
  EXPECT_GE(written, 1u);
  EXPECT_LE(written, size_t(readAtTheEnd));  // nothing unread was written

  // Mark what the first launch wrote: the next launch must keep those entries, not write them again.
  std::vector<CSSearchableItem> marked;
  for (const std::string& id : index.allIdentifiers()) {
    auto entry = index.itemWithIdentifier(id);
    ASSERT_TRUE(entry);
    entry->attributeSet.keywords.push_back("firstlaunchmark");
    marked.push_back(*entry);
  }
  index.indexSearchableItems(marked);

  delegate_->shutdown();
  RunLoop::main().runUntilIdle();
  UIApplication::shared().resetForTesting();
  ControllerFactory::resetForTesting();
  RecordsManager::shared().resetForTesting();
  launchToRoot();
  index.waitUntilIdle();
  EXPECT_EQ(index.search("firstlaunchmark").size(), written) << "the next launch started over";
  EXPECT_EQ(index.allIdentifiers().size(), size_t(kTakes));
  for (const auto& found : index.search("Take"))
    EXPECT_EQ(found.attributeSet.duration, 1.0) << found.uniqueIdentifier;
}

}  // namespace
