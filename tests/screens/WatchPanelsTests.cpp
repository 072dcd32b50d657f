// The watch link on the application's own screens: a companion on the real socket records, pauses
// and stops through the recording panel, asks for the list, plays and pauses a recording through
// the library home and the shared player, sends a file into the library and receives one from the
// list's "Send to" row.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "audio/PlayingCenter.h"
#include "browser/ContentTableViewController.h"
#include "browser/GroupViewController.h"
#include "library/RecordsManager.h"
#include "platform/foundation/MurmelioPaths.h"
#include "platform/foundation/NSLocalizedString.h"
#include "platform/media/AVAudioSession.h"
#include "platform/media/VirtualInputDevice.h"
#include "platform/services/WCSession.h"
#include "platform/uikit/UITestDriver.h"
#include "screens/RecordViewController.h"
#include "shell/WatchAdapter.h"
#include "tests/screens/ScreensFixture.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

class WatchPanelsTest : public ScreensTest {
 protected:
  void SetUp() override {
    ScreensTest::SetUp();
    ::setenv("XDG_RUNTIME_DIR", testsupport::home().c_str(), 1);
    AVAudioSession::sharedInstance().resetForTesting();
    VirtualInputDevice::setSource(VirtualInputSource::tone(440, 0.5));
    launchApp();  // entering the root activates the shared adapter on the session
    ASSERT_TRUE(WatchAdapter::shared()->isActivated());
    ASSERT_EQ(WCSession::defaultSession().delegate(), WatchAdapter::shared());
    fd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, WCSession::socketPath().c_str());
    ASSERT_EQ(::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    testsupport::runMainUntil([] { return WCSession::defaultSession().isWatchAppInstalled(); });
    ASSERT_TRUE(WCSession::defaultSession().isWatchAppInstalled());
  }
  void TearDown() override {
    if (fd_ >= 0) ::close(fd_);
    auto panel = ControllerFactory::recordViewController();
    if (panel && panel->hasRecorder()) panel->stopRecord();
    PlayingCenter::shared()->stop();
    RunLoop::main().runUntilIdle();
    WCSession::defaultSession().invalidate();
    WCSession::defaultSession().setDelegate(nullptr);
    VirtualInputDevice::resetForTesting();
    AVAudioSession::sharedInstance().resetForTesting();
    ScreensTest::TearDown();
    ::unsetenv("XDG_RUNTIME_DIR");  // as the test main leaves it
  }

  // Runs the main loop until a frame from the app can be read, then reads it: the adapter answers
  // on the main queue.
  std::optional<PlistDictionary> nextFrame() {
    testsupport::runMainUntil([this] {
      pollfd p{fd_, POLLIN, 0};
      return ::poll(&p, 1, 0) > 0;
    });
    return WCSession::readFrame(fd_);
  }
  PlistDictionary ask(PlistDictionary body) {
    EXPECT_TRUE(WCSession::writeFrame(fd_, {{"type", "message"}, {"id", ++id_}, {"body", body}, {"wantsReply", true}}));
    auto frame = nextFrame();
    EXPECT_TRUE(frame);
    if (!frame) return {};
    EXPECT_EQ((*frame)["type"].stringValue(), "reply");
    EXPECT_EQ((*frame)["id"].integerValue(), id_);
    const PlistDictionary* reply = (*frame)["body"].dictionaryValue();
    return reply ? *reply : PlistDictionary{};
  }
  // The reply's "recording" and "paused".
  std::pair<bool, bool> recorderState() {
    auto reply = ask({{"action", 0}});
    return {reply["recording"].boolValue().value_or(false), reply["paused"].boolValue().value_or(false)};
  }

  int fd_ = -1;
  int64_t id_ = 0;
};

TEST_F(WatchPanelsTest, ACompanionRecordsPlaysListsAndExchangesFilesThroughTheScreens) {
  auto panel = ControllerFactory::recordViewController();
  const auto before = documents();

  // Record, pause, stop: the recording panel does each, and a take is filed into the library.
  EXPECT_EQ(recorderState(), std::make_pair(false, true));
  ask({{"action", 2}});
  ASSERT_TRUE(panel->hasRecorder());
  EXPECT_TRUE(panel->isRecording());
  EXPECT_EQ(recorderState(), std::make_pair(true, false));
  UITestDriver::advance(1.0);
  ask({{"action", 3}});
  EXPECT_FALSE(panel->isRecording());
  EXPECT_EQ(recorderState(), std::make_pair(true, true));
  ask({{"action", 4}});
  RunLoop::main().runUntilIdle();
  EXPECT_FALSE(panel->hasRecorder());
  EXPECT_EQ(recorderState(), std::make_pair(false, true));
  std::vector<std::string> added;
  for (const auto& name : documents())
    if (std::find(before.begin(), before.end(), name) == before.end()) added.push_back(name);
  ASSERT_EQ(added.size(), 1u) << "one take filed";
  auto take = RecordsManager::shared().localRoot()->childWithFilename(added.front());
  ASSERT_TRUE(take);

  // The list names the take, newest first.
  auto listed = ask({{"action", 5}});
  const PlistArray* recordings = listed["recordings"].arrayValue();
  ASSERT_TRUE(recordings);
  ASSERT_FALSE(recordings->empty());
  EXPECT_EQ((*recordings)[0]["key"].stringValue(), take->key());
  EXPECT_EQ((*recordings)[0]["filename"].stringValue(), take->filename());

  // Play and pause it by its key through the library home; the status names what plays.
  auto center = PlayingCenter::shared();
  ask({{"action", 6}, {"path", take->key()}});
  EXPECT_TRUE(center->isPlaying());
  EXPECT_EQ(ask({{"action", 1}})["playing"].stringValue(), take->key());
  ask({{"action", 6}, {"path", take->key()}});
  EXPECT_FALSE(center->isPlaying());
  EXPECT_EQ(center->currentItem(), take);
  center->stop();
  RunLoop::main().runUntilIdle();

  // A file from the companion lands in the library under its last name component; one the library
  // does not take stays in the temporary folder under the name it was received with.
  const std::string wav = testsupport::silentWav(8000, 800);
  for (const char* name : {"../Watch Memo.wav", "notes.txt"}) {
    ASSERT_TRUE(WCSession::writeFrame(
        fd_, {{"type", "file"}, {"id", ++id_}, {"name", name}, {"data", PlistData(wav.begin(), wav.end())}}));
    auto result = nextFrame();
    ASSERT_TRUE(result);
    EXPECT_EQ((*result)["type"].stringValue(), "fileResult");
    RunLoop::main().runUntilIdle();
  }
  EXPECT_EQ(testsupport::readFile(documentsPath() / "Watch Memo.wav"), wav);
  EXPECT_TRUE(RecordsManager::shared().localRoot()->childWithFilename("Watch Memo.wav"));
  EXPECT_FALSE(fs::exists(documentsPath() / "notes.txt"));
  EXPECT_FALSE(fs::exists(documentsPath().parent_path() / "Watch Memo.wav"));
  const fs::path received = fs::path(NSTemporaryDirectory()) / "watch-received";
  EXPECT_EQ(testsupport::readFile(received / "notes.txt"), wav) << "kept where it was received";
  EXPECT_FALSE(fs::exists(received / "Watch Memo.wav")) << "the one taken is moved, not copied";

  // The list's "Send to" row sends the take to the companion.
  auto home = ControllerFactory::groupViewController();
  home->gotoMoments();
  auto list = std::dynamic_pointer_cast<ContentTableViewController>(home->contentViewController());
  ASSERT_TRUE(list);
  ASSERT_TRUE(list->action({take}));
  RunLoop::main().runUntilIdle();
  ASSERT_TRUE(UITestDriver::chooseAlertAction(ControllerFactory::rootViewController(),
                                              NSLocalizedStringWithFormat("SendToFormat", std::string("Apple Watch"))));
  auto sent = nextFrame();
  ASSERT_TRUE(sent);
  EXPECT_EQ((*sent)["type"].stringValue(), "file");
  EXPECT_EQ((*sent)["name"].stringValue(), take->filename());
  const PlistData* bytes = (*sent)["data"].dataValue();
  ASSERT_TRUE(bytes);
  EXPECT_EQ(std::string(bytes->begin(), bytes->end()), testsupport::readFile(take->fullPath()));
}

}  // namespace
