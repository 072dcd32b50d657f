// Opened-file addresses: encoded from paths, decoded before use, and refused unless they name a file.
#include "shell/FileURL.h"

#include <filesystem>

#include "library/Helper.h"
#include "library/RecordsManager.h"
#include "platform/uikit/UIAlertController.h"
#include "shell/ControllerFactory.h"
#include "browser/GroupViewController.h"
#include "tests/shell/ShellFixture.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

// Each path mixes what an address must escape: a space, a literal percent, non-ASCII bytes,
// characters with a meaning in URLs, and the bare root. For each one the encoded form holds no raw
// space, and toPath gives back exactly the path that went in.
TEST(FileURLTest, DecodesWhatItEncodesAndRefusesBrokenAddresses) {
  for (const std::string path : {"/a b/c%.wav", "/plain/take.m4a", "/ü/#1?x=2 %41.mp3", "/"}) {
    SCOPED_TRACE(path);
    const std::string url = FileURL::fromPath(path);
    EXPECT_EQ(url.find(' '), std::string::npos);
    EXPECT_EQ(FileURL::toPath(url), path);
  }
  // A fixed example pins the escape form: the space becomes %20 and the percent sign %25, so a
  // percent in a file name cannot be read back as the start of an escape.
  EXPECT_EQ(FileURL::fromPath("/a b/100%.wav"), "file:///a%20b/100%25.wav");

  struct Case {
    const char* url;
    std::optional<std::string> path;
  };
  // Each address is paired with the path toPath must give, or nullopt where it must refuse. An
  // empty or localhost host is accepted and an escaped slash decodes to a separator. A cut or
  // non-hexadecimal escape, an escaped NUL, another host, a relative or non-file address, a bare
  // path and an empty string are all refused.
  const Case cases[] = {
      {"file:///home/me/My%20Take%2050%25.m4a", "/home/me/My Take 50%.m4a"},
      {"file://localhost/tmp/x%2Fy", "/tmp/x/y"},
      {"file:///tmp/%e2%82%ac.wav", "/tmp/\u20ac.wav"},
      {"file:///tmp/a%2", std::nullopt},    // cut escape
      {"file:///tmp/a%zz", std::nullopt},   // not hexadecimal
      {"file:///tmp/a%00b", std::nullopt},  // NUL inside a path
      {"file://otherhost/tmp/a", std::nullopt},
      {"file:relative.wav", std::nullopt},
      {"http://example.com/a.wav", std::nullopt},
      {"/tmp/a.wav", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(FileURL::toPath(c.url), c.path);
  }
}

// The same decoding drives imports through deliverOpenURL: a take whose name holds a space and a
// percent sign reaches the documents under its decoded name.
TEST_F(ShellTest, OpenedFileAddressesAreDecodedAndOnlyFilesImported) {
  auto d = launchToRoot();
  auto& app = UIApplication::shared();
  const fs::path outside = testsupport::home() / "outside dir";
  const fs::path take = outside / "My Take 100%.wav";
  testsupport::writeFile(take, testsupport::silentWav(8000, 80));
  // A directory with an audio extension, so its refusal below has to come from its being a
  // directory, since the copied take has the same extension.
  fs::create_directories(outside / "folder.wav");

  EXPECT_TRUE(app.deliverOpenURL(FileURL::fromPath(take.string())));
  const fs::path imported = fs::path(RecordsManager::shared().documentRoot()) / "My Take 100%.wav";
  testsupport::runMainUntil([&] { return fs::exists(imported); });
  EXPECT_TRUE(fs::exists(imported));
  EXPECT_TRUE(fs::exists(take)) << "a file from outside the library is copied, never moved";

  // A folder, a missing file and a broken address are refused, each with a message.
  for (const std::string& url : {FileURL::fromPath((outside / "folder.wav").string()),
                                 FileURL::fromPath((outside / "gone.wav").string()), std::string("file:///tmp/a%2")}) {
    SCOPED_TRACE(url);
    EXPECT_FALSE(app.deliverOpenURL(url));
    // Looked up afresh on every poll, because the alert shows only after deliverOpenURL has
    // already returned false.
    auto shownAlert = [] { return std::dynamic_pointer_cast<UIAlertController>(ControllerFactory::presentedViewController()); };
    testsupport::runMainUntil([&] { return shownAlert() != nullptr; });
    auto alert = shownAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "Cannot Open");
    EXPECT_NE(alert->message().find("is not a file that can be imported"), std::string::npos);
    // Dismissing each alert before the next case keeps presentedViewController from handing back
    // the previous case's alert.
    ASSERT_TRUE(alert->chooseActionWithTitle("OK"));
    RunLoop::main().runUntilIdle();
  }
  // Counting regular files in the documents root: the one take is there and no refused address
  // left anything behind.
  size_t imports = 0;
  for (const auto& entry : fs::directory_iterator(RecordsManager::shared().documentRoot()))
    imports += entry.is_regular_file();
  EXPECT_EQ(imports, 1u);
}
