// The watch link driven by a companion over the real socket: status, record, pause, stop, play,
// the list of recent recordings, a file sent from the companion and one sent to it.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "platform/foundation/MurmelioPaths.h"
#include "shell/WatchAdapter.h"
#include "tests/library/LibraryFixture.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

// A companion over the watch session's Unix socket, with hooks that log each call and move a fake
// recorder state instead of touching real recording or playback.
class WatchLink : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    ::setenv("XDG_RUNTIME_DIR", testsupport::home().c_str(), 1);
    // Twelve takes, each one later than the one before, so Take 11 is the newest and Take 0 the
    // oldest; ListHoldsTheTenNewest relies on this order.
    for (int i = 0; i < 12; ++i) makeFile(documents() / ("Take " + std::to_string(i) + ".m4a"), 1.7e9 + i);
    WatchAdapter::Hooks hooks;
    // state_ is the fake recorder, holding "none", "recording" or "paused"; the start, pause and
    // stop hooks move it between these.
    hooks.hasRecorder = [this] { return state_ != "none"; };
    hooks.isRecording = [this] { return state_ == "recording"; };
    hooks.startRecord = [this] { log("start"), state_ = "recording"; };
    hooks.pauseRecord = [this] { log("pause"), state_ = "paused"; };
    hooks.stopRecord = [this] { log("stop"), state_ = "none"; };
    hooks.playingKey = [this]() -> std::optional<std::string> { return playing_; };
    hooks.playOrPauseItemWithKey = [this](const std::string& key) { log("play " + key); };
    hooks.importRecord = [this](const std::string& path) {
      std::ifstream in(path);
      std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      log("import " + fs::path(path).filename().string() + " " + content);
      return fs::path(path).extension() != ".txt";  // the library takes no text file
    };
    hooks.playSystemSound = [this](int id) { log("sound " + std::to_string(id)); };
    hooks.alertNotification = [this](const std::string& path, const std::string& body) {
      log("alert " + path + " | " + body);
    };
    adapter_ = std::make_shared<WatchAdapter>();
    adapter_->setHooks(hooks);
    WCSession::defaultSession().setDelegate(adapter_);
    ASSERT_TRUE(WCSession::defaultSession().activateSession());
    struct stat st {};
    ASSERT_EQ(::stat(WCSession::socketPath().c_str(), &st), 0);
    // The socket must be readable and writable by its owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    fd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, WCSession::socketPath().c_str());
    ASSERT_EQ(::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  }
  void TearDown() override {
    ::close(fd_);
    WCSession::defaultSession().invalidate();
    WCSession::defaultSession().setDelegate(nullptr);
    ::unsetenv("XDG_RUNTIME_DIR");  // as the test main leaves it
    LibraryTest::TearDown();
  }
  // The hooks and the test body both touch log_, so every access goes through mutex_.
  void log(const std::string& line) {
    std::lock_guard lock(mutex_);
    log_.push_back(line);
  }
  std::vector<std::string> takeLog() {
    std::lock_guard lock(mutex_);
    // Returns the lines logged so far and leaves the log empty, so each check sees only what
    // happened since the one before.
    return std::exchange(log_, {});
  }
  // Sends body as a message that wants a reply and reads the next frame as that reply, which must
  // carry the same id; id_ rises by one per call. A missing frame records a failure and gives an
  // empty dictionary.
  PlistDictionary ask(PlistDictionary body) {
    EXPECT_TRUE(WCSession::writeFrame(fd_, {{"type", "message"}, {"id", ++id_}, {"body", body}, {"wantsReply", true}}));
    auto frame = WCSession::readFrame(fd_);
    EXPECT_TRUE(frame);
    if (!frame) return {};
    EXPECT_EQ((*frame)["type"].stringValue(), "reply");
    EXPECT_EQ((*frame)["id"].integerValue(), id_);
    return *(*frame)["body"].dictionaryValue();
  }

  std::shared_ptr<WatchAdapter> adapter_;
  std::string state_ = "none";
  std::optional<std::string> playing_;
  std::mutex mutex_;
  std::vector<std::string> log_;
  int fd_ = -1;
  int64_t id_ = 0;
};

TEST_F(WatchLink, CompanionDrivesRecordingAndPlayback) {
  auto status = ask({});  // no action reads as 0
  EXPECT_EQ(status["success"].boolValue(), true);
  EXPECT_TRUE(status.count("space"));
  EXPECT_EQ(status["recording"].boolValue(), false);
  EXPECT_EQ(status["paused"].boolValue(), true);

  // Per the log checked below, action 2 starts, 3 pauses, 4 stops and 6 plays a path; actions 0
  // and 1 only read the status.
  ask({{"action", 2}});
  EXPECT_EQ(ask({{"action", "1"}})["paused"].boolValue(), false);  // numeric text decodes
  ask({{"action", 3}});
  // The expected values show recording following hasRecorder and paused following !isRecording, so
  // the "paused" state reads as true and true.
  auto paused = ask({{"action", 0}});
  EXPECT_EQ(paused["recording"].boolValue(), true);
  EXPECT_EQ(paused["paused"].boolValue(), true);
  ask({{"action", 4}});
  ask({{"action", 6}, {"path", "Local/Take 1.m4a"}});
  // An empty path plays nothing: the log holds a single play line.
  ask({{"action", 6}, {"path", ""}});
  EXPECT_EQ(takeLog(), (std::vector<std::string>{"start", "pause", "stop", "play Local/Take 1.m4a"}));

  // The key is absent while playingKey gives nullopt and appears once playing_ is set.
  EXPECT_FALSE(ask({{"action", 1}}).count("playing"));
  playing_ = "Local/Take 3.m4a";
  EXPECT_EQ(ask({{"action", 1}})["playing"].stringValue(), "Local/Take 3.m4a");
  // Unknown actions get a bare success reply with no status fields.
  for (int action : {8, -1}) EXPECT_EQ(ask({{"action", action}}), (PlistDictionary{{"success", true}})) << action;
}

TEST_F(WatchLink, ListHoldsTheTenNewest) {
  // Action 5 lists recordings newest first, so of Take 0 to Take 11 the ten listed run from Take
  // 11 down to Take 2.
  auto reply = ask({{"action", 5}});
  const PlistArray* list = reply["recordings"].arrayValue();
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 10u);
  EXPECT_EQ(list->front()["filename"].stringValue(), "Take 11.m4a");
  EXPECT_EQ(list->back()["filename"].stringValue(), "Take 2.m4a");
  EXPECT_TRUE(list->front()["date"].dateValue());
  EXPECT_TRUE(list->front()["key"].stringValue());
}

TEST_F(WatchLink, FilesBothWays) {
  // From the companion: only the last component is kept; hostile names are refused.
  struct Case { std::string name; std::optional<std::string> imported; };
  // Each name is sent with the two bytes "hi". A name that is taken logs its import with that
  // content and then sound 1000, even Notes.txt, which the import hook refuses.
  for (const Case& c : {Case{"../../evil/Memo.m4a", "Memo.m4a"}, Case{"..", std::nullopt}, Case{"", std::nullopt},
                        Case{"dir/", std::nullopt}, Case{"Memo.m4a", "Memo.m4a"}, Case{"Notes.txt", "Notes.txt"}}) {
    PlistData data{'h', 'i'};
    ASSERT_TRUE(WCSession::writeFrame(fd_, {{"type", "file"}, {"id", ++id_}, {"name", c.name}, {"data", data}}));
    auto result = WCSession::readFrame(fd_);
    ASSERT_TRUE(result);
    // A fileResult frame comes back for every name, including the refused ones.
    EXPECT_EQ((*result)["type"].stringValue(), "fileResult");
    auto log = takeLog();
    if (c.imported)
      EXPECT_EQ(log, (std::vector<std::string>{"import " + *c.imported + " hi", "sound 1000"})) << c.name;
    else
      EXPECT_TRUE(log.empty()) << c.name;
  }
  EXPECT_FALSE(fs::exists(testsupport::home() / "evil"));
  // Nothing is left in the private incoming folder; the file the library did not take stays in the
  // temporary folder under the name it was received with.
  EXPECT_TRUE(fs::is_empty(fs::path(NSTemporaryDirectory()) / "watch-incoming"));
  // Notes.txt is the one file importRecord returned false for, because of its .txt extension.
  const fs::path kept = fs::path(NSTemporaryDirectory()) / "watch-received" / "Notes.txt";
  ASSERT_TRUE(fs::is_regular_file(kept));
  std::ifstream keptFile(kept);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(keptFile)), std::istreambuf_iterator<char>()), "hi");

  // To the companion: it gets the bytes and the name; its success plays sound 1001, a failure none.
  makeFile(documents() / "Send.m4a", 1.7e9, "payload");
  // The same file is sent twice: the first result is clean and the second carries an error.
  for (bool fail : {false, true}) {
    ASSERT_TRUE(WCSession::defaultSession().transferFile((documents() / "Send.m4a").string()));
    auto frame = WCSession::readFrame(fd_);
    ASSERT_TRUE(frame);
    EXPECT_EQ((*frame)["name"].stringValue(), "Send.m4a");
    EXPECT_EQ(*(*frame)["data"].dataValue(), (PlistData{'p', 'a', 'y', 'l', 'o', 'a', 'd'}));
    // The result echoes the file frame's id so that the session can match it to this transfer.
    PlistDictionary result{{"type", "fileResult"}, {"id", (*frame)["id"]}};
    if (fail) result["error"] = "no room";
    ASSERT_TRUE(WCSession::writeFrame(fd_, result));
    ask({{"action", 8}});  // a round trip: the result has been handled before the reply comes
    EXPECT_EQ(takeLog(), fail ? std::vector<std::string>{} : std::vector<std::string>{"sound 1001"}) << fail;
  }
}

}  // namespace

namespace {

TEST_F(WatchLink, ReminderAlertForAKnownKeyOnly) {
  // A reminder sound with a side file whose key is wake-key; an action 7 message raises an alert
  // only for that key.
  const fs::path sounds = store().remindersRoot()->fullPath();
  makeFile(sounds / "Wake.aif");
  makeSideFile(sounds / "Wake.plist", "wake-key", 1.8e9, -1);
  auto node = store().remindersRoot()->childWithFilename("Wake.aif");
  ASSERT_TRUE(node);
  // Sends the known key, an unknown key and an empty key; the log must then hold a single alert,
  // for Wake.aif with the node's body.
  for (const char* key : {"wake-key", "other-key", ""}) ask({{"action", 7}, {"Key", key}});
  EXPECT_EQ(takeLog(), (std::vector<std::string>{"alert " + (sounds / "Wake.aif").string() + " | " + node->reminderBody()}));
}

}  // namespace
