// The input boost against a real PulseAudio server that this test starts, where the input gain is
// the source volume every program on the desktop shares: read with pactl before, during and after
// takes. Skipped, with a message, where the server cannot start.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "audio/Recorder.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/AVAudioSession.h"
#include "platform/media/PulseAudioDevices.h"
#include "tests/support/PulseServer.h"
#include "tests/support/Skips.h"
#include "tests/support/TestSupport.h"

namespace {

using testsupport::PulseServer;

// The source's volume in percent as pactl reports it (its first channel); -1 when unreadable.
int volumeOf(const std::string& source) {
  std::FILE* pipe = popen(("pactl get-source-volume " + source + " 2>/dev/null").c_str(), "r");
  if (!pipe) return -1;
  std::string out;
  char chunk[256];
  while (std::fgets(chunk, sizeof chunk, pipe)) out += chunk;
  pclose(pipe);
  const size_t percent = out.find('%');
  if (percent == std::string::npos) return -1;
  size_t begin = percent;
  while (begin > 0 && std::isdigit(static_cast<unsigned char>(out[begin - 1]))) --begin;
  return begin == percent ? -1 : std::atoi(out.c_str() + begin);
}

bool setVolume(const std::string& source, int percent) {
  return std::system(("pactl set-source-volume " + source + " " + std::to_string(percent) + "% >/dev/null 2>&1").c_str()) == 0;
}

void runFor(double seconds) {
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  RunLoop::main().runUntilIdle();
}

}  // namespace

TEST(RecorderInputBoostPulseAudio, theSourceVolumeIsRaisedOnlyDuringABoostedTakeAndEachSourceGetsItsOwnBack) {
  testsupport::TempDir serverFolder;
  PulseServer server(serverFolder.path(), {"module-sine-source source_name=second frequency=880"});
  if (!server.running()) SKIP_WITHOUT_SERVICE() << server.why();
  setenv("PULSE_SERVER", server.address().c_str(), 1);
  const bool ready = setVolume("sine", 50) && setVolume("second", 30);
  unsetenv("PULSE_SERVER");
  ASSERT_TRUE(ready) << "pactl could not set the sources' volumes";
  testsupport::TempDir folder;

  // The takes run in a child: the session and the devices of this process stay virtual. It
  // reports the two sources' volumes at each step through a pipe.
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(out[0]);
    setenv("MURMELIO_AUDIO", "pulse", 1);
    setenv("PULSE_SERVER", server.address().c_str(), 1);
    std::vector<int> seen;
    auto look = [&] {
      seen.push_back(volumeOf("sine"));
      seen.push_back(volumeOf("second"));
    };
    auto take = [&](bool boost, const std::function<void(Recorder&)>& during, bool quit = false) {
      auto r = Recorder::createInstanceWithPath(folder.path().string(), 7);
      r->setInputGainEnabled(boost);
      look();  // before
      r->record();
      runFor(0.3);
      look();  // during
      during(*r);
      if (quit) NSNotificationCenter::defaultCenter().postNotificationName("UIApplicationWillTerminateNotification");
      else r->stop();
      look();  // after
    };
    take(false, [](Recorder&) {});
    take(true, [](Recorder&) {});
    setVolume("sine", 35);  // the user's mixer between takes
    take(true, [](Recorder&) {});
    take(false, [](Recorder&) {});
    // The input changes during a boosted take: the one left gets its level back, the new one is raised.
    take(true, [&](Recorder&) {
      PulseAudioInputDevice::setPreferredSource("second");
      AVAudioSession::sharedInstance().postRouteChange(AVAudioSessionRouteChangeReasonNewDeviceAvailable, nullptr);
      runFor(0.1);
      look();
    });
    PulseAudioInputDevice::setPreferredSource("sine");
    take(true, [](Recorder&) {}, true);  // a normal quit during a boosted take
    const int count = int(seen.size());
    if (write(out[1], &count, sizeof count) != ssize_t(sizeof count)) _exit(3);
    if (write(out[1], seen.data(), sizeof(int) * seen.size()) != ssize_t(sizeof(int) * seen.size())) _exit(3);
    _exit(0);
  }
  close(out[1]);
  int count = 0;
  std::vector<int> seen;
  if (read(out[0], &count, sizeof count) == ssize_t(sizeof count) && count > 0 && count < 1000) {
    seen.resize(size_t(count));
    if (read(out[0], seen.data(), sizeof(int) * seen.size()) != ssize_t(sizeof(int) * seen.size())) seen.clear();
  }
  close(out[0]);
  int status = 0;
  waitpid(child, &status, 0);
  // (sine, second) before, during and after each take.
  const std::vector<int> expected{
      50, 30, 50, 30, 50, 30,               // boost off: untouched
      50, 30, 100, 30, 50, 30,              // boost on: raised during the take only
      35, 30, 100, 30, 35, 30,              // the mixer's new level is the one given back
      35, 30, 35, 30, 35, 30,               // boost off again: untouched
      35, 30, 100, 30, 35, 100, 35, 30,     // the input moves to "second" during the take
      35, 30, 100, 30, 35, 30,              // a normal quit gives the level back
  };
  EXPECT_EQ(seen, expected);
}
