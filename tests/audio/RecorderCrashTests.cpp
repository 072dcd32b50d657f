// Takes ended by a crash or a kill, in every format: children record from the virtual microphone
// paced by the real clock and are killed (SIGKILL) or crash (SIGSEGV with the crash handler in
// place) at a moment chosen without regard to buffers; after the library's repair step the file
// reads back in FFmpeg's command-line tool, the media layer's duration probe and a full decode, and
// holds all but at most the last second before the end. Also: the repair itself on unfinished
// files taken mid-take, markers in repaired and normally stopped M4A takes, and the size limit.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "audio/ID3Tags.h"
#include "audio/Recorder.h"
#include "library/RecordsManager.h"
#include "platform/foundation/NSLog.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/AVAudioSession.h"
#include "platform/media/AudioDurationProbe.h"
#include "platform/media/AudioFileRepair.h"
#include "platform/media/VirtualInputDevice.h"
#include "tests/audio/AudioFixtures.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

const char* const kExtensions[9] = {"mp3", "m4a", "aac", "mp4", "caf", "aifc", "aiff", "wav", "amr"};

// What a child shares with the parent: its take's path and how far it has recorded.
struct ChildState {
  std::atomic<double> seconds{0};
  std::atomic<int> pathReady{0};
  char path[1024] = {};
};

Recorder* gCrashingRecorder = nullptr;

void crashHandler(int) {
  if (gCrashingRecorder) gCrashingRecorder->onCrash();
  // SA_RESETHAND restored the default action: the signal ends the process as a crash does.
  raise(SIGSEGV);
}

enum class End { Kill, Crash };

// Records in the child until killed, or until `crashAt` seconds when it crashes. `pace` is the
// real time spent per 10 ms of audio.
[[noreturn]] void runChild(const fs::path& folder, int format, End end, double crashAt,
                           std::chrono::microseconds pace, ChildState* state) {
  auto r = Recorder::createInstanceWithPath(folder.string(), format);
  if (end == End::Crash) {
    gCrashingRecorder = r.get();
    struct sigaction sa {};
    sa.sa_handler = crashHandler;
    sa.sa_flags = SA_RESETHAND | SA_ONSTACK;
    sigaction(SIGSEGV, &sa, nullptr);
  }
  r->record();
  std::strncpy(state->path, r->recordURL().c_str(), sizeof state->path - 1);
  state->pathReady = 1;
  for (;;) {
    RunLoop::main().advance(0.01);
    state->seconds = r->currentTime();
    if (end == End::Crash && state->seconds >= crashAt) raise(SIGSEGV);
    std::this_thread::sleep_for(pace);
  }
}

// Decodes each file with the ffmpeg program, all at once; per file "" when it read the whole file
// without an error, else what went wrong.
std::vector<std::string> ffmpegErrors(const std::vector<std::string>& paths) {
  struct Run {
    pid_t pid = -1;
    int out = -1;
  };
  std::vector<Run> runs;
  for (const std::string& path : paths) {
    int out[2];
    if (pipe(out) != 0) {
      runs.push_back({});
      continue;
    }
    pid_t pid = fork();
    if (pid == 0) {
      dup2(out[1], 2);
      dup2(out[1], 1);
      close(out[0]);
      execlp("ffmpeg", "ffmpeg", "-nostdin", "-v", "error", "-i", path.c_str(), "-f", "null", "-", nullptr);
      _exit(127);
    }
    close(out[1]);
    runs.push_back({pid, out[0]});
  }
  std::vector<std::string> errors;
  for (const Run& run : runs) {
    if (run.pid < 0) {
      errors.push_back("could not run ffmpeg");
      continue;
    }
    std::string text;
    char chunk[512];
    for (ssize_t n; (n = read(run.out, chunk, sizeof chunk)) > 0;) text.append(chunk, size_t(n));
    close(run.out);
    int status = 0;
    waitpid(run.pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) text = "exit " + std::to_string(status) + ": " + text;
    errors.push_back(text);
  }
  return errors;
}

std::string ffmpegErrors(const std::string& path) { return ffmpegErrors(std::vector<std::string>{path}).front(); }

class RecorderCrashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AVAudioSession::sharedInstance().resetForTesting();
    VirtualInputDevice::setSource(VirtualInputSource::tone(440, 0.5));
    RecordsManager::shared().resetForTesting();
    documents = RecordsManager::shared().documentRoot();
    fs::create_directories(documents);
  }
  void TearDown() override {
    Recorder::setFileSizeLimitForTesting(0);
    VirtualInputDevice::resetForTesting();
  }

  fs::path documents;
};

struct EndCase {
  int format;
  End end;
  double at;  // seconds of the take when it ends
};

// Runs every case in a child of its own, all at once, then the library's repair step, and checks
// what each file holds.
void recordUntilTheEnd(const fs::path& documents, const std::vector<EndCase>& cases) {
  using Case = EndCase;
  struct Child {
    Case c;
    fs::path folder;
    ChildState* state = nullptr;
    pid_t pid = -1;
    double endedAt = 0;
    bool done = false;
  };
  std::vector<Child> children;
  void* shared = mmap(nullptr, sizeof(ChildState) * cases.size(), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS,
                      -1, 0);
  ASSERT_NE(shared, MAP_FAILED);
  auto* states = new (shared) ChildState[cases.size()];
  for (size_t i = 0; i < cases.size(); ++i) {
    Child child;
    child.c = cases[i];
    child.folder = documents / (std::string(kExtensions[cases[i].format]) + "-" +
                                (cases[i].end == End::Kill ? "kill-" : "crash-") + std::to_string(int(cases[i].at)));
    fs::create_directories(child.folder);
    child.state = &states[i];
    // The long takes run four times faster than real time, so that the suite stays short.
    auto pace = std::chrono::microseconds(cases[i].at > 10 ? 2500 : 10000);
    child.pid = fork();
    ASSERT_GE(child.pid, 0);
    if (child.pid == 0) runChild(child.folder, child.c.format, child.c.end, child.c.at, pace, child.state);
    children.push_back(child);
  }
  // The children run in parallel; each is killed once it has recorded its time.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(100);
  for (size_t left = children.size(); left > 0 && std::chrono::steady_clock::now() < deadline;) {
    for (Child& child : children) {
      if (child.done) continue;
      const double seconds = child.state->seconds;
      if (child.c.end == End::Kill && seconds >= child.c.at) {
        kill(child.pid, SIGKILL);
        child.endedAt = child.state->seconds;
      }
      int status = 0;
      if (waitpid(child.pid, &status, WNOHANG) == child.pid) {
        child.done = true;
        --left;
        if (child.c.end == End::Crash) child.endedAt = child.state->seconds;
        EXPECT_TRUE(WIFSIGNALED(status)) << child.folder;
        if (WIFSIGNALED(status)) {
          EXPECT_EQ(WTERMSIG(status), child.c.end == End::Kill ? SIGKILL : SIGSEGV) << child.folder;
        }
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  for (Child& child : children) {
    if (!child.done) {
      kill(child.pid, SIGKILL);
      waitpid(child.pid, nullptr, 0);
      ADD_FAILURE() << child.folder << " did not end";
    }
  }

  RecordsManager::shared().repairUnfinishedTakes();

  std::vector<std::string> paths;
  for (const Child& child : children) paths.push_back(child.state->path);
  const std::vector<std::string> errors = ffmpegErrors(paths);
  for (size_t i = 0; i < children.size(); ++i) {
    const Child& child = children[i];
    const std::string& path = paths[i];
    SCOPED_TRACE(child.folder.filename().string() + " ended at " + std::to_string(child.endedAt) + " s");
    if (!child.state->pathReady.load()) {
      ADD_FAILURE() << "the take never began";
      continue;
    }
    EXPECT_EQ(errors[i], "");
    const double probed = AudioDurationProbe::durationOfFile(path);
    auto decoded = audiofixtures::probe(path);
    EXPECT_TRUE(decoded.ok);
    for (double seconds : {probed, decoded.duration}) {
      EXPECT_GE(seconds, child.endedAt - 1.0);
      EXPECT_LE(seconds, child.endedAt + 0.05);
    }
  }
  for (size_t i = 0; i < cases.size(); ++i) states[i].~ChildState();
  munmap(shared, sizeof(ChildState) * cases.size());
}

std::vector<EndCase> everyFormat(End end, double at) {
  std::vector<EndCase> cases;
  for (int format = 0; format < 9; ++format) cases.push_back({format, end, at});
  return cases;
}

}  // namespace

TEST_F(RecorderCrashTest, everyFormatKilledAtAnyMomentKeepsAllButItsLastSecond) {
  recordUntilTheEnd(documents, everyFormat(End::Kill, 3.95));
}

TEST_F(RecorderCrashTest, everyFormatCrashedWithTheHandlerInPlaceKeepsAllButItsLastSecond) {
  recordUntilTheEnd(documents, everyFormat(End::Crash, 3.95));
}

TEST_F(RecorderCrashTest, longFragmentedTakesKilledAfterTwentyFiveSecondsKeepAllButTheirLastSecond) {
  recordUntilTheEnd(documents, {{1, End::Kill, 25.05}, {3, End::Kill, 25.05}});
}

namespace {

// Big- and little-endian fields of a file's bytes.
void setBE(std::string& bytes, size_t at, uint64_t value, int size) {
  for (int i = 0; i < size; ++i) bytes[at + size_t(i)] = char(uint8_t(value >> (8 * (size - 1 - i))));
}
void setLE(std::string& bytes, size_t at, uint64_t value, int size) {
  for (int i = 0; i < size; ++i) bytes[at + size_t(i)] = char(uint8_t(value >> (8 * i)));
}

bool hasTopLevelFragments(const std::string& bytes) {
  for (size_t pos = 0; pos + 8 <= bytes.size();) {
    uint64_t size = uint8_t(bytes[pos]) << 24 | uint8_t(bytes[pos + 1]) << 16 | uint8_t(bytes[pos + 2]) << 8 |
                    uint8_t(bytes[pos + 3]);
    if (bytes.compare(pos + 4, 4, "moof") == 0) return true;
    if (size < 8) return false;
    pos += size;
  }
  return false;
}

// Copies the file a running take writes into, as a kill at this moment would leave it.
std::string snapshotOfRunningTake(int format, double seconds, const fs::path& folder) {
  auto r = Recorder::createInstanceWithPath(folder.string(), format);
  r->record();
  RunLoop::main().advance(seconds);
  std::string bytes = testsupport::readFile(r->recordURL());
  // The file is locked while it is written: the repair leaves it alone.
  EXPECT_EQ(AudioFileRepairUnfinished(r->recordURL()), AudioFileRepairResult::Busy);
  r->stop();
  fs::remove(r->recordURL());
  return bytes;
}

}  // namespace

TEST_F(RecorderCrashTest, theLibraryLoadRepairsUnfinishedTakesInPlaceAndKeepsTheirTime) {
  // Each fixture is a running take's file after 2 s (1.5 to 2 s of it handed over and written),
  // changed the way a kill leaves it.
  struct Case {
    const char* name;
    int format;
    std::function<void(std::string&)> breakIt;
  };
  const std::vector<Case> cases{
      {"wav-sizes-never-written", 7,
       [](std::string& b) {
         size_t data = b.find("data");
         setLE(b, 4, 0xFFFFFFFF, 4);
         setLE(b, data + 4, 0xFFFFFFFF, 4);
       }},
      {"aiff-sizes-of-an-earlier-write", 6,
       [](std::string& b) {
         size_t ssnd = b.find("SSND");
         setBE(b, ssnd + 4, 8 + 44100 * 4 / 2, 4);  // half a second
         setBE(b, 4, ssnd + 8 + 8 + 44100 * 4 / 2 - 8, 4);
       }},
      {"aifc-sizes-never-written", 5,
       [](std::string& b) {
         size_t ssnd = b.find("SSND");
         setBE(b, ssnd + 4, 8, 4);
         setBE(b, b.find("COMM") + 10, 0, 4);
       }},
      {"caf-killed-between-its-table-and-its-data-size", 4,
       [](std::string& b) {
         size_t data = b.find("data");
         setBE(b, data + 4, 4 + 1000, 8);  // the size before the last write
       }},
      {"caf-killed-after-its-data-overwrote-the-old-table", 4,
       [](std::string& b) {
         // The newest table was written past the old one (a gap of its leftovers), the data is
         // in, the data size still the old one.
         size_t data = b.find("data");
         size_t table = b.rfind("pakt");
         b.insert(table, std::string(40, '\x7f'));
         setBE(b, data + 4, 4 + (table - (data + 16)) / 2, 8);
       }},
      {"m4a-in-fragments", 1, [](std::string&) {}},
      {"mp4-in-fragments", 3, [](std::string&) {}},
  };
  testsupport::TempDir scratch;
  const auto oldTime = fs::file_time_type(std::chrono::seconds(1700000000));
  std::vector<std::string> paths;
  for (const Case& c : cases) {
    std::string bytes = snapshotOfRunningTake(c.format, 2.0, scratch.path());
    c.breakIt(bytes);
    fs::path path = documents / "Sub folder" / (std::string(c.name) + "." + kExtensions[c.format]);
    fs::create_directories(path.parent_path());
    testsupport::writeFile(path, bytes);
    fs::last_write_time(path, oldTime);
    paths.push_back(path.string());
  }

  RecordsManager::shared().repairUnfinishedTakes();

  const std::vector<std::string> errors = ffmpegErrors(paths);
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    const std::string& path = paths[i];
    EXPECT_EQ(fs::last_write_time(path), oldTime);
    EXPECT_FALSE(hasTopLevelFragments(testsupport::readFile(path)));
    EXPECT_EQ(errors[i], "");
    const double probed = AudioDurationProbe::durationOfFile(path);
    EXPECT_GE(probed, 1.45);
    EXPECT_LE(probed, 2.0);
    EXPECT_NEAR(audiofixtures::probe(path).duration, probed, 0.03);
    // Strict readers accept it: markers go in and come back (CAF carries no comment).
    if (cases[i].format != 4) {
      EXPECT_TRUE(ID3Tags::shared().updateComment("0.5 first marker", path));
      EXPECT_EQ(ID3Tags::shared().commentWithPath(path), "0.5 first marker");
      EXPECT_NEAR(audiofixtures::probe(path).duration, probed, 0.03);
    }
    // A repaired or finished file is left as it is by the next load.
    std::string before = testsupport::readFile(path);
    EXPECT_EQ(AudioFileRepairUnfinished(path), AudioFileRepairResult::Untouched);
    EXPECT_EQ(testsupport::readFile(path), before);
  }
  // No temporary file stays behind.
  for (const auto& entry : fs::recursive_directory_iterator(documents))
    EXPECT_NE(entry.path().filename().string().front(), '.') << entry.path();
}

TEST_F(RecorderCrashTest, aTakeThatCannotBeRepairedIsLeftUntouchedWithOneLogLine) {
  testsupport::TempDir scratch;
  // A CAF whose packet table was cut away with nothing written ahead: its packets cannot be found.
  std::string bytes = snapshotOfRunningTake(4, 2.0, scratch.path());
  size_t data = bytes.find("data");
  bytes.resize(data + 12 + 4 + 3000);
  setBE(bytes, data + 4, uint64_t(-1), 8);
  fs::path path = documents / "cut.caf";
  testsupport::writeFile(path, bytes);
  NSLogCapture logs;
  EXPECT_EQ(AudioFileRepairUnfinished(path.string()), AudioFileRepairResult::Failed);
  EXPECT_EQ(logs.count("Cannot repair"), 1u);
  EXPECT_EQ(testsupport::readFile(path), bytes);
}

TEST_F(RecorderCrashTest, newTakesCarryTheTagsAndCoverArtAndTakeMarkersAfterAStop) {
  struct Case {
    int format;
  };
  for (Case c : {Case{0}, Case{1}, Case{3}}) {
    SCOPED_TRACE(kExtensions[c.format]);
    testsupport::TempDir folder;
    auto r = Recorder::createInstanceWithPath(folder.path().string(), c.format);
    r->record();
    RunLoop::main().advance(1.5);
    r->stop();
    const std::string path = r->recordURL();
    std::string bytes = testsupport::readFile(path);
    EXPECT_FALSE(hasTopLevelFragments(bytes));
    // The cover art is a JPEG (it starts FF D8 FF) somewhere in the tags.
    EXPECT_NE(bytes.find("\xFF\xD8\xFF"), std::string::npos);
    if (c.format != 0) {
      TagLib::MP4::File file(path.c_str());
      ASSERT_TRUE(file.isValid());
      auto art = file.tag()->item("covr").toCoverArtList();
      ASSERT_EQ(art.size(), 1u);
      EXPECT_EQ(art.front().format(), TagLib::MP4::CoverArt::JPEG);
      EXPECT_FALSE(file.tag()->artist().isEmpty());
    }
    ASSERT_TRUE(ID3Tags::shared().updateComment("1.0 marker", path));
    EXPECT_EQ(ID3Tags::shared().commentWithPath(path), "1.0 marker");
    EXPECT_EQ(ffmpegErrors(path), "");
    EXPECT_NEAR(audiofixtures::probe(path).duration, 1.5, 0.1);
  }
}

TEST_F(RecorderCrashTest, aPcmTakeStopsAtItsSizeLimitKeepsWhatFitsAndSaysWhy) {
  // 48 kHz stereo, 32-bit: 384000 bytes a second; a limit of 1.25 s is injected.
  auto hw = AVAudioSession::sharedInstance().virtualHardware();
  hw.sampleRate = 48000;
  hw.inputChannels = 2;
  AVAudioSession::sharedInstance().setVirtualHardware(hw);
  Recorder::setFileSizeLimitForTesting(480000);
  for (int format : {7, 6}) {
    SCOPED_TRACE(kExtensions[format]);
    testsupport::TempDir folder;
    auto r = Recorder::createInstanceWithPath(folder.path().string(), format);
    NSLogCapture logs;
    r->record();
    RunLoop::main().advance(3.0);
    EXPECT_TRUE(r->isStoped());
    EXPECT_FALSE(r->isFailed());
    EXPECT_EQ(r->stopReason(),
              "The recording stopped because the file reached the largest size its format can hold.");
    EXPECT_EQ(logs.count("size limit"), 1u);
    EXPECT_NEAR(audiofixtures::probe(r->recordURL()).duration, 1.25, 1e-3);
    EXPECT_EQ(ffmpegErrors(r->recordURL()), "");
  }
  // Formats without 32-bit sizes have no such limit.
  testsupport::TempDir folder;
  auto r = Recorder::createInstanceWithPath(folder.path().string(), 4);
  r->record();
  RunLoop::main().advance(3.0);
  EXPECT_FALSE(r->isStoped());
  EXPECT_EQ(r->stopReason(), "");
  r->stop();
}
