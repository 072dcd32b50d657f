// The share dispatcher: which surface presents what, from the number of recordings, their size
// against the (injected) free memory, and texts after files.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/uikit/UIView.h"
#include "shell/ShareAdapter.h"
#include "tests/library/LibraryFixture.h"

namespace fs = std::filesystem;

namespace {

// Bytes in one mebibyte.
constexpr uint64_t MB = 1024 * 1024;

// Each test starts with no files or texts, a 320 by 44 source rect in view_, and presenters that
// record which surface was asked to show what.
class Share : public LibraryTest {
 protected:
  struct Shown {
    std::string surface;
    std::vector<ShareAdapter::ActivityItem> items;
  };

  void SetUp() override {
    LibraryTest::SetUp();
    auto& share = ShareAdapter::shared();
    share.setItems({});
    share.setTextItems({});
    share.setSourceView(view_);
    share.setSourceRect(CGRectMake(0, 0, 320, 44));
    ShareAdapter::Presenters presenters;
    presenters.activity = [this](const auto& items, const auto& view, CGRect) {
      // Every activity presentation must be anchored at the fixture's source view.
      EXPECT_EQ(view, view_);
      shown_.push_back({"activity", items});
    };
    // Both menus record the controller's URL as a single file item, so all surfaces can be
    // compared the same way.
    presenters.openInMenu = [this](const auto& c, const auto&, CGRect) { shown_.push_back({"openIn", {{c.url, true}}}); };
    presenters.optionsMenu = [this](const auto& c, const auto&, CGRect) { shown_.push_back({"options", {{c.url, true}}}); };
    share.setPresenters(presenters);
  }
  void TearDown() override {
    // The presenters capture this fixture, so they are removed before it is destroyed.
    ShareAdapter::shared().setPresenters({});
    ShareAdapter::shared().setItems({});
    LibraryTest::TearDown();
  }
  // Makes the files (sizes in bytes, sparse) before the library first lists them; their items in order.
  std::vector<RecordItem::Ptr> recordings(const std::vector<std::pair<std::string, uint64_t>>& files) {
    for (const auto& [name, size] : files) {
      makeFile(documents() / name);
      // Each file is created empty and then resized, so large sizes take no real disk space.
      fs::resize_file(documents() / name, size);
    }
    std::vector<RecordItem::Ptr> items;
    for (const auto& [name, size] : files) {
      // Each item is looked up by filename under the local root, so the result follows the order
      // of `files`.
      items.push_back(store().localRoot()->childWithFilename(name));
      EXPECT_TRUE(items.back()) << name;
    }
    return items;
  }

  std::shared_ptr<UIView> view_ = UIView::create();
  std::vector<Shown> shown_;
};

TEST_F(Share, OneRecordingChoosesTheMenuByFreeMemory) {
  auto item = recordings({{"Big.m4a", 40 * MB}})[0];
  struct Case { std::optional<uint64_t> free; const char* surface; };
  // For the 40 MB file the boundary sits at exactly 80 MB of free memory: 80 MB or more picks the
  // options menu, and one byte less, 70 MB or an unknown amount picks the open-in menu.
  for (const Case& c : {Case{70 * MB, "openIn"}, Case{80 * MB, "options"}, Case{80 * MB - 1, "openIn"},
                        Case{1024 * MB, "options"}, Case{std::nullopt, "openIn"}}) {
    shown_.clear();
    // The source returns this case's value, so each show sees its own free memory.
    ShareAdapter::shared().setFreeMemorySource([&] { return c.free; });
    ShareAdapter::shared().setItems({item});
    ShareAdapter::shared().show();
    ASSERT_EQ(shown_.size(), 1u);
    EXPECT_EQ(shown_[0].surface, c.surface) << c.free.value_or(0);
    EXPECT_EQ(shown_[0].items[0].value, item->fullPath());
  }
}

TEST_F(Share, SeveralRecordingsThenTextsThenNothing) {
  // Two 10-byte files: size plays no part once there are several recordings.
  auto items = recordings({{"A.m4a", 10}, {"B.m4a", 10}});
  auto a = items[0], b = items[1];
  auto& share = ShareAdapter::shared();
  share.setItems({b, a});
  share.show();
  share.setTextItems({"The transcript"});
  share.show();
  share.setTextItems({});
  share.show();
  // Three calls give two presentations: the files in the order they were set (b before a), then
  // the text on its own. The third call, with the texts emptied, shows nothing.
  ASSERT_EQ(shown_.size(), 2u);
  EXPECT_EQ(shown_[0].surface, "activity");
  EXPECT_EQ(shown_[0].items, (std::vector<ShareAdapter::ActivityItem>{{b->fullPath(), true}, {a->fullPath(), true}}));
  EXPECT_EQ(shown_[1].items, (std::vector<ShareAdapter::ActivityItem>{{"The transcript", false}}));
}

TEST_F(Share, MenuControllerIsReplacedAndDroppedOnDismiss) {
  auto& share = ShareAdapter::shared();
  share.openIn("/first.m4a");
  // A second openIn replaces the first controller rather than keeping both.
  share.openIn("/second.m4a");
  ASSERT_TRUE(share.documentInteractionController());
  EXPECT_EQ(share.documentInteractionController()->url, "/second.m4a");
  // Dismissing the menu drops the controller.
  share.documentInteractionControllerDidDismissOpenInMenu();
  EXPECT_FALSE(share.documentInteractionController());
  // Without a source view the menu is prepared but not shown.
  shown_.clear();
  share.setSourceView(nullptr);
  share.openOptions("/third.m4a");
  EXPECT_TRUE(shown_.empty());
  EXPECT_EQ(share.documentInteractionController()->url, "/third.m4a");
}

TEST(ShareMemory, MemAvailableIsReadInBytes) {
  // The MemAvailable value is read in kB and turned into bytes, so 70 kB gives 71680. A missing
  // line or a value that is not a number gives nullopt, and a last line without a newline is still
  // read.
  EXPECT_EQ(ShareAdapter::memAvailableFrom("MemTotal: 100 kB\nMemFree:  20 kB\nMemAvailable:   70 kB\n"), 70u * 1024);
  EXPECT_EQ(ShareAdapter::memAvailableFrom("MemTotal: 100 kB\n"), std::nullopt);
  EXPECT_EQ(ShareAdapter::memAvailableFrom("MemAvailable: lots\n"), std::nullopt);
  EXPECT_TRUE(ShareAdapter::memAvailableFrom(std::string("MemAvailable: 5 kB")).has_value());
}

}  // namespace
