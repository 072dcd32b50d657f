// The record panel of a program that finds no sound server at all, at each kind of server address
// a user may be left with, with the back end chosen automatically or PulseAudio asked for; and of
// one whose server ended while it ran. And the playback panel of a program with no sound server.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <thread>

#include "tests/app/AppWindow.h"
#include "tests/app/LibraryWindowTest.h"
#include "tests/platform/media/MediaFixtures.h"
#include "tests/support/PulseServer.h"
#include "tests/support/Skips.h"
#include "tests/support/TestSupport.h"

namespace {

using testsupport::ViewTree;
namespace fs = std::filesystem;

// A socket bound to the address, listening or not. A listening one never accepts: the kernel
// completes a client's connection into its backlog, and nothing ever answers there.
class Listener {
 public:
  // A local socket at `path`.
  explicit Listener(const fs::path& path) : fd_(::socket(AF_UNIX, SOCK_STREAM, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    bound_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  }
  // A TCP socket on a free port of the loopback address.
  Listener() : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof(address);
    bound_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
             ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) == 0;
    port_ = ntohs(address.sin_port);
  }
  ~Listener() { close(); }
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  bool listen() { return bound_ && ::listen(fd_, 16) == 0; }
  // A local socket's file stays behind: a stale socket of a server that ended.
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int port() const { return port_; }

 private:
  int fd_;
  bool bound_ = false;
  int port_ = 0;
};

// EndedServer: a server of the test's own that answers at launch and is asked to end (PulseServer::askToEnd)
// once the library shows.
enum class Address { NoSocketFile, StaleSocketFile, SilentSocket, SilentTcpPort, EndedServer };

struct AddressCase {
  const char* name;
  Address kind;
  const char* backend = "";  // MURMELIO_AUDIO: "" chooses automatically
};

void PrintTo(const AddressCase& c, std::ostream* out) { *out << c.name; }

class NoSoundServerProgram : public testsupport::LibraryWindowTest, public testing::WithParamInterface<AddressCase> {
 protected:
  // The server address of the case, with whatever it needs made in the test's folder; "" when that
  // could not be made.
  std::string serverAddress() {
    const fs::path socket = dir.path() / "server";
    switch (GetParam().kind) {
      case Address::NoSocketFile:
        return "unix:" + socket.string();
      case Address::StaleSocketFile:
        listener_ = std::make_unique<Listener>(socket);
        if (!listener_->listen()) return "";
        listener_->close();
        return fs::exists(socket) ? "unix:" + socket.string() : "";
      case Address::SilentSocket:
        listener_ = std::make_unique<Listener>(socket);
        return listener_->listen() ? "unix:" + socket.string() : "";
      case Address::SilentTcpPort:
        listener_ = std::make_unique<Listener>();
        return listener_->listen() ? "tcp:127.0.0.1:" + std::to_string(listener_->port()) : "";
      case Address::EndedServer:
        server_ = std::make_unique<testsupport::PulseServer>(dir.path() / "pulse-server");
        return server_->address();
    }
    return "";
  }
  // EndedServer: the server ends as asked, its socket gone.
  void endServer() {
    ASSERT_TRUE(server_->askToEnd());
    const std::string socket = server_->address().substr(std::string("unix:").size());
    ASSERT_TRUE(testsupport::AppWindow::waitUntil([&] { return !testsupport::socketAnswers(socket); }, 10))
        << "the server did not end";
  }

  std::unique_ptr<Listener> listener_;
  std::unique_ptr<testsupport::PulseServer> server_;
};

// With no sound server at all, or none any more, the record panel says so in an alert, and no take
// is filed. A server address where something takes the connection but never answers is given up
// within seconds as well: the window answers the Record click with the alert, not after libpulse's
// 30 s.
TEST_P(NoSoundServerProgram, RecordSaysNothingCanBeRecordedAndFilesNoTake) {
  const std::string address = serverAddress();
  if (server_ && !server_->running())
    SKIP_WITHOUT_SERVICE() << "no PulseAudio server could be started here (pulseaudio -n)";
  ASSERT_FALSE(address.empty()) << "the server address could not be made: " << std::strerror(errno);
  start({}, {{"MURMELIO_AUDIO", GetParam().backend}, {"PULSE_SERVER", address}});
  if (IsSkipped() || HasFatalFailure()) return;
  if (server_) endServer();
  ASSERT_FALSE(HasFatalFailure());
  const std::set<std::string> before = testsupport::filesIn(documents());
  ViewTree tree = expectTree([](const ViewTree& t) { return t.findImage("large_record") != nullptr; },
                             "the record button is shown");
  ASSERT_TRUE(app->click(*tree.findImage("large_record")));
  // A window that waits for the server answers no tree until it gives up.
  tree = expectTree(
      [](const ViewTree& t) {
        return t.findText("AlertAction", "OK") && t.find([](const testsupport::ViewNode& n) {
          return n.text().find("Nothing can be recorded") != std::string::npos;
        });
      },
      "an alert says that nothing can be recorded", 10);
  ASSERT_FALSE(HasFailure());
  ASSERT_TRUE(app->click(*tree.findText("AlertAction", "OK")));
  expectTree([](const ViewTree& t) { return !t.findText("AlertAction", "OK") && t.findImage("large_record"); },
             "the alert is gone and the panel can record again");
  std::this_thread::sleep_for(std::chrono::seconds(2));  // a take would be filed by now
  EXPECT_EQ(testsupport::filesIn(documents()), before) << "a take was filed";
  quit();
}

INSTANTIATE_TEST_SUITE_P(Addresses, NoSoundServerProgram,
                         testing::Values(AddressCase{"NoSocketFile", Address::NoSocketFile},
                                         AddressCase{"StaleSocketFile", Address::StaleSocketFile},
                                         AddressCase{"SilentSocket", Address::SilentSocket},
                                         AddressCase{"SilentTcpPort", Address::SilentTcpPort},
                                         AddressCase{"NoSocketFileAskingForPulseAudio", Address::NoSocketFile, "pulse"},
                                         AddressCase{"EndedServer", Address::EndedServer},
                                         AddressCase{"EndedServerAskingForPulseAudio", Address::EndedServer, "pulse"}),
                         [](const testing::TestParamInfo<AddressCase>& info) { return std::string(info.param.name); });

// A recording played with no sound server anywhere: the panel never shows it playing, its place
// stays, and one alert says that nothing can be played because no sound server answers.
class NoSoundServerPlayback : public testsupport::LibraryWindowTest {
 protected:
  bool clearAway(const ViewTree& t) override { return declineReviewPrompt(t); }
};

TEST_F(NoSoundServerPlayback, PlaySaysNothingCanBePlayedAndStaysPaused) {
  fs::create_directories(documents());
  mediafixtures::writeSineWav(documents() / "Tone.wav", 3.0, 8000);
  start({}, {{"MURMELIO_AUDIO", ""}, {"PULSE_SERVER", "unix:" + (dir.path() / "no-server").string()}});
  if (IsSkipped() || HasFatalFailure()) return;
  // The first click shows the recording in the playback panel, the second plays it.
  ViewTree tree = expectRow("Tone");
  ASSERT_TRUE(app->click(*testsupport::nameLabel(tree, "Tone")));
  tree = expectTree([](const ViewTree& t) { return t.findImage("large_play") != nullptr; },
                    "the playback panel shows the recording");
  ASSERT_FALSE(HasFailure());
  ASSERT_TRUE(app->click(*testsupport::nameLabel(tree, "Tone")));
  const auto saysNothingCanBePlayed = [](const ViewTree& t) {
    return t.find([](const testsupport::ViewNode& n) {
             return n.text().find("Nothing can be played: no sound server answers") != std::string::npos;
           }).has_value();
  };
  tree = expectTree([&](const ViewTree& t) { return t.findText("AlertAction", "OK") && saysNothingCanBePlayed(t); },
                    "an alert says that nothing can be played", 10);
  ASSERT_FALSE(HasFailure());
  ASSERT_TRUE(app->click(*tree.findText("AlertAction", "OK")));
  tree = expectTree([](const ViewTree& t) { return !t.findText("AlertAction", "OK") && t.findImage("large_play"); },
                    "the alert is gone and the panel shows paused");
  ASSERT_FALSE(HasFailure());
  const testsupport::ViewNode* scrubber = tree.findText("MarkerScrubber", "");
  ASSERT_TRUE(scrubber);
  EXPECT_EQ(scrubber->fraction(), 0) << "the place moved with nothing played";
  EXPECT_FALSE(tree.findImage("large_pause")) << "shown playing";
  quit();
}

}  // namespace
