// A recording played through the window from a sound server of the test's own that stops
// answering (SIGSTOP) while it plays: the pause clicked then leaves the window answering, shows
// paused where it was, and the window goes on taking clicks; once the server goes on (SIGCONT),
// Play plays again; and the program ends at once on a server that stopped. And a recording opened
// from the list while the server does not answer: the window answers all along.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <thread>

#include "tests/app/AppWindow.h"
#include "tests/app/LibraryWindowTest.h"
#include "tests/audio/AmrFixtures.h"
#include "tests/support/PulseServer.h"
#include "tests/support/Skips.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WavHeader.h"

namespace fs = std::filesystem;

namespace {

using testsupport::ViewTree;

void writeSineWav(const fs::path& path, double seconds) {
  const auto frames = uint32_t(seconds * 48000);
  std::string s = wavheader::header(48000, 1, 16, 1, frames * 2);
  for (uint32_t n = 0; n < frames; ++n) {
    const auto v = int16_t(std::lround(0.5 * 32767 * std::sin(2 * M_PI * 440 * n / 48000)));
    s.push_back(char(uint16_t(v) & 0xff));
    s.push_back(char(uint16_t(v) >> 8));
  }
  testsupport::writeFile(path, s);
}

// The playback panel's position as a fraction of the recording, or -1.
double panelFraction(const ViewTree& tree) {
  const testsupport::ViewNode* node = tree.findText("MarkerScrubber", "");
  return node ? node->fraction() : -1;
}

// A private PulseAudio server that a case may stop (SIGSTOP): it is let go on before it is ended,
// since a stopped server would never end.
struct StoppableServer {
  testsupport::TempDir folder;
  testsupport::PulseServer server{folder.path()};
  ~StoppableServer() {
    if (server.running()) kill(server.pid(), SIGCONT);
  }
};

class PlaybackStallProgram : public testsupport::LibraryWindowTest {
 protected:
  bool clearAway(const ViewTree& t) override { return declineReviewPrompt(t); }
  // Puts a 20 s tone of each name in the library (WAV, or AMR with `amr`) and starts the program
  // on `server`.
  void startWithTones(const testsupport::PulseServer& server, std::initializer_list<const char*> names,
                      bool amr = false) {
    fs::create_directories(documents());
    for (const char* name : names) {
      if (amr) amrfixtures::AmrBuilder().speech(7, 1000).write(documents() / (std::string(name) + ".amr"));
      else writeSineWav(documents() / (std::string(name) + ".wav"), 20);
    }
    start({}, {{"MURMELIO_AUDIO", "pulse"}, {"PULSE_SERVER", server.address()}});
  }
  void playClickedOnAStoppedServer(bool amr);
};

// The window stays answering while the sound server is stopped: the pause is shown at once (long
// before libpulse's 30 s reply timeout, which froze the window), the place stays, another
// recording clicked is shown, and once the server goes on that one plays. Ended while playing on a
// stopped server, the program exits as usual.
TEST_F(PlaybackStallProgram, APauseOnAStoppedSoundServerLeavesTheWindowAnswering) {
  SKIP_UNDER_SANITIZERS() << "played against the sound server only in the plain build";
  StoppableServer stoppable;
  const testsupport::PulseServer& server = stoppable.server;
  if (!server.running()) SKIP_WITHOUT_SERVICE() << server.why();
  startWithTones(server, {"Tone", "Other"});
  if (IsSkipped() || HasFatalFailure()) return;

  // The first click shows the recording in the playback panel, the second plays it.
  ViewTree tree = expectRow("Tone");
  ASSERT_TRUE(app->click(*testsupport::nameLabel(tree, "Tone")));
  tree = expectTree([](const ViewTree& t) { return panelFraction(t) == 0 && t.findImage("large_play"); },
                    "the playback panel shows the recording");
  ASSERT_FALSE(HasFailure());
  ASSERT_TRUE(app->click(*testsupport::nameLabel(tree, "Tone")));
  tree = expectTree([](const ViewTree& t) { return panelFraction(t) > 0.03 && t.findImage("large_pause"); },
                    "the recording plays");
  ASSERT_FALSE(HasFailure());

  ASSERT_EQ(kill(server.pid(), SIGSTOP), 0);
  const testsupport::ViewNode* pause = tree.findImage("large_pause");
  ASSERT_TRUE(pause);
  ASSERT_TRUE(app->click(*pause));
  // A window that waits for the server answers no tree until it gives up.
  tree = expectTree([](const ViewTree& t) { return panelFraction(t) > 0 && t.findImage("large_play"); },
                    "the pause shows while the server is stopped", 5);
  ASSERT_FALSE(HasFailure());
  const double pausedAt = panelFraction(tree);
  EXPECT_LT(pausedAt, 0.5);

  // The next click is taken as at any time: the other recording is shown, its player made
  // without waiting for the stopped server.
  tree = expectRow("Other");
  ASSERT_TRUE(app->click(*testsupport::nameLabel(tree, "Other")));
  tree = expectTree([](const ViewTree& t) { return panelFraction(t) == 0 && t.findImage("large_play"); },
                    "the other recording is shown while the server is stopped", 5);
  ASSERT_FALSE(HasFailure());

  ASSERT_EQ(kill(server.pid(), SIGCONT), 0);
  ASSERT_TRUE(app->click(*testsupport::nameLabel(tree, "Other")));
  expectTree([](const ViewTree& t) { return panelFraction(t) > 0.01 && t.findImage("large_pause"); },
             "the other recording plays once the server goes on");
  ASSERT_FALSE(HasFailure());

  // Ended while playing on a server that stopped again, it ends as it would otherwise.
  ASSERT_EQ(kill(server.pid(), SIGSTOP), 0);
  app->program().signal(SIGTERM);
  const auto status = app->program().waitForExit(5);
  ASSERT_TRUE(status.has_value()) << "the program did not end within 5 s\n" << app->program().output();
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << app->program().output();
}

// A recording clicked in the list while the server is stopped from the start: the window answers
// every request within half a second from the click on (its output opens away from the window's
// thread) and shows the recording; once the server goes on, it plays.
TEST_F(PlaybackStallProgram, ARecordingOpenedOnAStoppedSoundServerLeavesTheWindowAnswering) {
  SKIP_UNDER_SANITIZERS() << "timed against the sound server only in the plain build";
  StoppableServer stoppable;
  const testsupport::PulseServer& server = stoppable.server;
  if (!server.running()) SKIP_WITHOUT_SERVICE() << server.why();
  startWithTones(server, {"Tone"});
  if (IsSkipped() || HasFatalFailure()) return;

  ViewTree tree = expectRow("Tone");
  ASSERT_EQ(kill(server.pid(), SIGSTOP), 0);
  ASSERT_TRUE(app->click(*testsupport::nameLabel(tree, "Tone")));
  const double answer = longestAnswer(1.5, &tree);
  std::printf("[ figures  ] the window answered within %.3f s after opening a recording on a stopped server\n",
              answer);
  EXPECT_LT(answer, 0.5) << "the window waited on the stopped server";
  EXPECT_TRUE(panelFraction(tree) == 0 && tree.findImage("large_play")) << "the recording is shown\n" << tree.dump();

  ASSERT_EQ(kill(server.pid(), SIGCONT), 0);
  tree = expectTree([](const ViewTree& t) { return panelFraction(t) == 0 && t.findImage("large_play"); },
                    "the playback panel shows the recording");
  ASSERT_FALSE(HasFailure());
  ASSERT_TRUE(app->click(*testsupport::nameLabel(tree, "Tone")));
  expectTree([](const ViewTree& t) { return panelFraction(t) > 0.01 && t.findImage("large_pause"); },
             "the recording plays once the server goes on");
  quit();
}

// A recording shown and played (clicked twice) a moment after the sound server stopped, so that
// Play is pressed while its output opens: the window answers within half a second all along and
// shows the press taken (the pause button); once the server goes on, the recording plays without
// another click. Both players: the system player over its own output (a WAV recording), and the
// AMR player over an audio queue.
void PlaybackStallProgram::playClickedOnAStoppedServer(bool amr) {
  StoppableServer stoppable;
  const testsupport::PulseServer& server = stoppable.server;
  if (!server.running()) SKIP_WITHOUT_SERVICE() << server.why();
  startWithTones(server, {"Tone"}, amr);
  if (IsSkipped() || HasFatalFailure()) return;

  ViewTree tree = expectRow("Tone");
  const testsupport::ViewNode* name = testsupport::nameLabel(tree, "Tone");
  ASSERT_TRUE(name);
  ASSERT_EQ(kill(server.pid(), SIGSTOP), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_TRUE(app->click(*name));  // shows the recording: its output opens
  ASSERT_TRUE(app->click(*name));  // plays it
  const double answer = longestAnswer(1.5, &tree);
  std::printf("[ figures  ] the window answered within %.3f s after Play of a%s recording on a stopped server\n", answer,
              amr ? "n AMR" : " WAV");
  EXPECT_LT(answer, 0.5) << "the window waited on the stopped server";
  EXPECT_TRUE(tree.findImage("large_pause")) << "the press was taken\n" << tree.dump();

  ASSERT_EQ(kill(server.pid(), SIGCONT), 0);
  expectTree([](const ViewTree& t) { return panelFraction(t) > 0.02 && t.findImage("large_pause"); },
             "the recording plays once the server goes on", 10);
  ASSERT_FALSE(HasFailure());
  quit();
}

TEST_F(PlaybackStallProgram, APlayClickedOnAStoppedSoundServerPlaysOnceItGoesOn) {
  SKIP_UNDER_SANITIZERS() << "timed against the sound server only in the plain build";
  playClickedOnAStoppedServer(false);
}

TEST_F(PlaybackStallProgram, AnAmrRecordingPlayedOnAStoppedSoundServerPlaysOnceItGoesOn) {
  SKIP_UNDER_SANITIZERS() << "timed against the sound server only in the plain build";
  playClickedOnAStoppedServer(true);
}

}  // namespace
