// The murmelio program run headless as a separate process: start-up, folders, clean signal exits.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "tests/app/Program.h"
#include "tests/support/Skips.h"
#include "tests/support/TestSupport.h"

namespace {

using testsupport::Program;

// murmelio with its data in `home`, without a window.
Program headless(const std::string& home) {
  return Program(testsupport::murmelioBinary(), {"--headless"}, {{"MURMELIO_HOME", home}});
}

// Writes `take` as `minutes` of ADTS (a stream that states no length, so its length is measured by
// decoding it), a one-minute tone made by ffmpeg in `scratch` repeated; false where ffmpeg failed.
bool writeLongAdts(const std::filesystem::path& scratch, const std::filesystem::path& take, int minutes) {
  const std::filesystem::path minute = scratch / "minute.aac";
  if (testsupport::runCommand({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                               "sine=frequency=440:sample_rate=44100:duration=60", "-c:a", "aac", "-b:a", "32k", "-f",
                               "adts", minute.string()},
                              {}) != 0)
    return false;
  const std::string once = testsupport::readFile(minute);
  std::string all;
  all.reserve(once.size() * size_t(minutes));
  for (int i = 0; i < minutes; ++i) all += once;
  testsupport::writeFile(take, all);
  return true;
}

TEST(HeadlessProgram, MakesItsFoldersLogsWhereAndEndsCleanlyOnTerminationSignals) {
  const struct {
    int signal;
    const char* name;
  } cases[] = {{SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempDir dir;
    const std::string home = (dir.path() / "data home").string();
    Program program = headless(home);
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(program.waitForLine("data folder " + home + "\n")) << program.output();
    program.signal(c.signal);
    auto status = program.waitForExit();
    ASSERT_TRUE(status.has_value()) << "watchdog: the program did not end";
    EXPECT_TRUE(WIFEXITED(*status)) << "ended by signal " << (WIFSIGNALED(*status) ? WTERMSIG(*status) : 0);
    EXPECT_EQ(WEXITSTATUS(*status), 0);
    EXPECT_NE(program.output().find(std::string("ending on ") + c.name), std::string::npos) << program.output();
    for (const char* sub : {"Documents", "Library", "tmp", "group/Import"})
      EXPECT_TRUE(std::filesystem::is_directory(home + "/" + sub)) << sub;
  }
}

// A termination signal while a take runs: the take is stopped and kept, and the program ends
// cleanly, no thread of the take touching what the exit already destroyed.
TEST(HeadlessProgram, EndsCleanlyOnATerminationSignalDuringATake) {
  testsupport::TempDir dir;
  const std::string home = (dir.path() / "home").string();
  const std::map<std::string, std::string> env{{"MURMELIO_HOME", home}, {"XDG_RUNTIME_DIR", ""}};
  Program program(testsupport::murmelioBinary(), {"--headless"}, env);
  ASSERT_TRUE(program.waitForLine("data folder")) << program.output();
  auto asked = testsupport::runCommand({testsupport::murmelioBinary(), "--action", "record"}, env);
  ASSERT_TRUE(asked.has_value());
  ASSERT_EQ(*asked, 0);
  // The take runs once its file grows past its header.
  const std::filesystem::path documents = std::filesystem::path(home) / "Documents";
  auto takeSize = [&] {
    std::error_code ec;
    uintmax_t size = 0;
    for (const auto& entry : std::filesystem::directory_iterator(documents, ec))
      if (entry.is_regular_file(ec)) size = std::max(size, entry.file_size(ec));
    return size;
  };
  for (int i = 0; i < 3000 && takeSize() < 4096; ++i) program.waitForLine("\x01", 0.01);
  ASSERT_GE(takeSize(), 4096u) << program.output();
  program.signal(SIGTERM);
  auto status = program.waitForExit(30);
  ASSERT_TRUE(status.has_value()) << "watchdog: the program did not end\n" << program.output();
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
      << (WIFSIGNALED(*status) ? "ended by signal " + std::to_string(WTERMSIG(*status)) : "exit status " + std::to_string(WEXITSTATUS(*status)))
      << "\n" << program.output();
  EXPECT_GE(takeSize(), 4096u) << "the take is kept";
}

// A save killed midway leaves its temporary file, noted in the journal of the temporary files the
// application made; the next start removes those and nothing else, not even a file of the user's
// named like one, at this start or the next.
TEST(HeadlessProgram, RemovesTheTemporaryFilesOfInterruptedSavesAndEditJobsAtStart) {
  testsupport::TempDir dir;
  const std::string home = (dir.path() / "home").string();
  const std::vector<std::string> stale = {"Library/Preferences/.settings.plist.tmp-a1B2c3",
                                          "Library/.read.plist.tmp-Zz9Yy8",
                                          "Documents/Talks/.Properties.plist.tmp-000000"};
  const std::vector<std::string> kept = {"Library/Preferences/settings.plist", "Documents/Talks/Properties.plist",
                                         "Documents/Talks/.notes.tmp-abc", "tmp/sharing/Talk.txt",
                                         "Documents/.take.mp3.tmp-ABC123.mp3", "Documents/.Talk.m4a.tmp-Qx81Lm"};
  // The intermediate files of an edit job that ended with the process.
  const std::vector<std::string> job = {"tmp/editor/Audio.wav", "tmp/convert/temp1.aif", "tmp/middle.aif"};
  std::string journal;
  for (const auto& name : stale) {
    testsupport::writeFile(home + "/" + name, "half a save");
    journal += "+" + home + "/" + name + "\n";
  }
  for (const auto& name : job) testsupport::writeFile(home + "/" + name, "half a result");
  for (const auto& name : kept) testsupport::writeFile(home + "/" + name, "kept");
  testsupport::writeFile(home + "/Library/TemporaryFiles.journal", journal);
  for (int start = 0; start < 2; ++start) {
    SCOPED_TRACE(start);
    Program program = headless(home);
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(program.waitForLine("data folder " + home + "\n")) << program.output();
    EXPECT_EQ(program.output().find("Removed 3 temporary files") != std::string::npos, start == 0) << program.output();
    for (const auto& name : stale) EXPECT_FALSE(std::filesystem::exists(home + "/" + name)) << name;
    for (const auto& name : job) EXPECT_FALSE(std::filesystem::exists(home + "/" + name)) << name;
    for (const auto& name : kept) {  // the settings are the application's to rewrite once it ran
      if (start == 0 || name.rfind("Documents/", 0) == 0) {
        EXPECT_EQ(testsupport::readFile(home + "/" + name), "kept") << name;
      }
    }
    program.signal(SIGTERM);
    EXPECT_TRUE(program.waitForExit().has_value());
  }
}

// A termination signal while the first index measures a long stream that states no length (a
// 2-hour ADTS take, measured by decoding it): the program ends long before that decode could, since
// a decode that measures a length is abandoned at exit. The yardstick is FFmpeg's own decode of
// the file, on the same machine under the same load.
TEST(HeadlessProgram, EndsAtOnceOnATerminationSignalWhileTheFirstIndexMeasuresALongStream) {
  SKIP_UNDER_SANITIZERS() << "the exit is timed against the decode";
  namespace fs = std::filesystem;
  testsupport::TempDir dir;
  const std::string home = (dir.path() / "home").string();
  const fs::path take = fs::path(home) / "Documents" / "Long.aac";
  ASSERT_TRUE(writeLongAdts(dir.path(), take, 120));
  const auto decodeStart = std::chrono::steady_clock::now();
  ASSERT_EQ(testsupport::runCommand({"ffmpeg", "-nostdin", "-v", "quiet", "-i", take.string(), "-f", "null", "-"}, {}), 0);
  const double decodeSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - decodeStart).count();

  Program program = headless(home);
  ASSERT_TRUE(program.waitForLine("data folder")) << program.output();
  // The index measures the take while the program holds the file open (nothing else opens it).
  auto opened = [&] {
    std::error_code ec;
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(program.pid()) + "/fd", ec))
      if (fs::read_symlink(fd.path(), ec) == take) return true;
    return false;
  };
  bool measuring = false;
  for (int i = 0; i < 3000 && !(measuring = opened()); ++i) program.waitForLine("\x01", 0.01);
  ASSERT_TRUE(measuring) << "the index never opened the take\n" << program.output();
  const auto signalled = std::chrono::steady_clock::now();
  program.signal(SIGTERM);
  auto status = program.waitForExit();
  const double endSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - signalled).count();
  ASSERT_TRUE(status.has_value()) << "watchdog: the program did not end\n" << program.output();
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << program.output();
  EXPECT_LT(endSeconds, decodeSeconds / 4) << "the program waited " << endSeconds
                                            << " s for the decode (FFmpeg decodes the take in " << decodeSeconds << " s)\n"
                                            << program.output();
}

// The length the search index holds for the entry of the file named `name` in `home`: nullopt
// when there is no such entry, an empty length when the entry has none. Read from the index's
// database as any reader of it would.
std::optional<std::optional<double>> indexedLength(const std::string& home, const std::string& name) {
  const std::string file = home + "/Library/SearchIndex.sqlite";
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) return std::nullopt;
  sqlite3* db = nullptr;
  std::optional<std::optional<double>> found;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
    sqlite3_busy_timeout(db, 5000);
    sqlite3_stmt* query = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT path, duration FROM items", -1, &query, nullptr) == SQLITE_OK) {
      while (sqlite3_step(query) == SQLITE_ROW) {
        const auto* text = sqlite3_column_text(query, 0);
        const std::string path = text ? reinterpret_cast<const char*>(text) : "";
        if (std::filesystem::path(path).filename() != name) continue;
        found = sqlite3_column_type(query, 1) == SQLITE_NULL ? std::optional<double>()
                                                              : std::optional<double>(sqlite3_column_double(query, 1));
      }
    }
    sqlite3_finalize(query);
  }
  sqlite3_close(db);
  return found;
}

// A termination signal while the first index measures a stream that states no length (ten minutes
// of ADTS, measured by decoding it) leaves the take's entry without a length; the next launch
// measures it, and the entry then holds what FFmpeg decodes from the file.
TEST(HeadlessProgram, ALengthAbandonedAtQuitIsMeasuredAtTheNextLaunch) {
  namespace fs = std::filesystem;
  testsupport::TempDir dir;
  const std::string home = (dir.path() / "home").string();
  const fs::path take = fs::path(home) / "Documents" / "Long.aac";
  ASSERT_TRUE(writeLongAdts(dir.path(), take, 10));
  std::string pcm;
  ASSERT_EQ(testsupport::runCommand(
                {"ffmpeg", "-nostdin", "-v", "quiet", "-i", take.string(), "-f", "s16le", "-ac", "1", "-ar", "8000", "-"},
                {}, &pcm),
            0);
  const double decoded = double(pcm.size()) / 2 / 8000;
  ASSERT_GT(decoded, 590);

  {
    Program program = headless(home);
    ASSERT_TRUE(program.waitForLine("data folder")) << program.output();
    // The index decodes the take while the program holds it open (nothing else opens it for longer
    // than a header read): it is open at two looks 20 ms apart.
    auto opened = [&] {
      std::error_code ec;
      for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(program.pid()) + "/fd", ec))
        if (fs::read_symlink(fd.path(), ec) == take) return true;
      return false;
    };
    int looks = 0;
    for (int i = 0; i < 3000 && looks < 2; ++i) {
      looks = opened() ? looks + 1 : 0;
      program.waitForLine("\x01", 0.02);
    }
    ASSERT_EQ(looks, 2) << "the index never measured the take\n" << program.output();
    program.signal(SIGTERM);
    auto status = program.waitForExit();
    ASSERT_TRUE(status.has_value()) << "watchdog: the program did not end\n" << program.output();
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << program.output();
  }
  const auto abandoned = indexedLength(home, "Long.aac");
  ASSERT_TRUE(abandoned.has_value()) << "the first launch's index wrote no entry for the take";
  ASSERT_FALSE(abandoned->has_value()) << "the take was measured before the quit: nothing was abandoned";

  Program again = headless(home);
  ASSERT_TRUE(again.waitForLine("data folder")) << again.output();
  std::optional<double> length;
  for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
       !length && std::chrono::steady_clock::now() < deadline; again.waitForLine("\x01", 0.1))
    if (auto entry = indexedLength(home, "Long.aac"); entry && *entry) length = **entry;
  again.signal(SIGTERM);
  EXPECT_TRUE(again.waitForExit().has_value()) << "watchdog: the program did not end";
  ASSERT_TRUE(length.has_value()) << "the next launch left the take's entry without a length\n" << again.output();
  EXPECT_NEAR(*length, decoded, 0.1);
}

TEST(HeadlessProgram, FailsWithAReasonWhenTheDataFolderCannotBeMade) {
  testsupport::TempDir dir;
  testsupport::writeFile(dir / "occupied", "a file, not a folder");
  Program program = headless((dir / "occupied" / "home").string());
  ASSERT_TRUE(program.started());
  auto status = program.waitForExit();
  ASSERT_TRUE(status.has_value()) << "watchdog: the program did not end";
  ASSERT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 1);
  EXPECT_NE(program.output().find("Could not create the data folders"), std::string::npos) << program.output();
}

TEST(HeadlessProgram, RunsWithoutAWindowAndSaysSoWhenNoDisplayIsNamed) {
  testsupport::TempDir dir;
  Program program(testsupport::murmelioBinary(), {}, {{"MURMELIO_HOME", dir.path().string()}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}});
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(program.waitForLine("data folder")) << program.output();
  EXPECT_NE(program.output().find("No display (neither DISPLAY nor WAYLAND_DISPLAY is set): running without a window"),
            std::string::npos)
      << program.output();
  program.signal(SIGTERM);
  auto status = program.waitForExit();
  ASSERT_TRUE(status.has_value()) << "watchdog: the program did not end";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << program.output();
}

TEST(HeadlessProgram, ADisplayThatDoesNotAnswerEndsTheProgramWithTheReason) {
  testsupport::TempDir dir;
  Program program(testsupport::murmelioBinary(), {},
                  {{"MURMELIO_HOME", dir.path().string()}, {"DISPLAY", ":65000"}, {"WAYLAND_DISPLAY", ""}});
  ASSERT_TRUE(program.started());
  auto status = program.waitForExit();
  ASSERT_TRUE(status.has_value()) << "watchdog: the program did not end";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << program.output();
  EXPECT_NE(program.output().find("Could not open the window: "), std::string::npos) << program.output();
}

}  // namespace
