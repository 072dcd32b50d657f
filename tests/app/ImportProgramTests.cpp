// murmelio-import run as a separate process: without a display one line per handed file, the
// copies in the group "Import" folder, refusals among them, and its exit status; with one its
// window, which gives the keyboard focus back when it closes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/LibraryWindowTest.h"
#include "tests/app/Program.h"
#include "tests/app/X11Window.h"
#include "tests/support/TestSupport.h"
#include "tests/support/XvfbServer.h"

namespace fs = std::filesystem;

namespace {

std::set<std::string> namesIn(const fs::path& folder) {
  std::set<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) names.insert(entry.path().filename().string());
  return names;
}

std::optional<int> runImport(const std::string& home, const std::vector<std::string>& files, std::string& out,
                             const std::map<std::string, std::string>& more = {}) {
  std::vector<std::string> command{testsupport::importBinary()};
  command.insert(command.end(), files.begin(), files.end());
  std::map<std::string, std::string> environment{{"MURMELIO_HOME", home}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}};
  environment.insert(more.begin(), more.end());
  return testsupport::runCommand(command, environment, &out, 30);
}

// Opens `fifo` for writing once the program holds it open for reading (it paused its copy there),
// or answers -1 when the program `ended` first or the watchdog runs out.
int openWhenPaused(const fs::path& fifo, const std::atomic<bool>& ended) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(testsupport::kWatchdog);
  while (!ended && std::chrono::steady_clock::now() < end) {
    int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) return fd;
    if (errno != ENXIO) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return -1;
}

TEST(ImportProgram, CopiesClashingNamesNumberedAndRefusesAFolderAndAMissingPathAmongThem) {
  testsupport::TempDir dir;
  const std::string home = (dir.path() / "home").string();
  testsupport::writeFile(dir.path() / "x" / "memo.wav", "x");
  testsupport::writeFile(dir.path() / "y" / "memo.wav", "y");
  testsupport::writeFile(dir.path() / "z" / "memo.wav", "z");
  fs::create_directories(dir.path() / "folder.wav");
  std::string out;
  auto status = runImport(home,
                          {(dir.path() / "x" / "memo.wav").string(), (dir.path() / "folder.wav").string(),
                           (dir.path() / "y" / "memo.wav").string(), (dir.path() / "missing.mp3").string(),
                           (dir.path() / "z" / "memo.wav").string()},
                          out);
  ASSERT_TRUE(status.has_value()) << "watchdog: the program did not end";
  EXPECT_EQ(*status, 1) << "a refused file makes the status 1\n" << out;
  const fs::path import = fs::path(home) / "group" / "Import";
  EXPECT_EQ(namesIn(import), (std::set<std::string>{"memo.wav", "memo 1.wav", "memo 2.wav"})) << out;
  EXPECT_EQ(testsupport::readFile(import / "memo.wav"), "x");
  EXPECT_EQ(testsupport::readFile(import / "memo 1.wav"), "y");
  EXPECT_EQ(testsupport::readFile(import / "memo 2.wav"), "z");
  const std::string expected = "imported " + (dir.path() / "x" / "memo.wav").string() + " as " +
                               (import / "memo.wav").string() + "\n" + "refused " +
                               (dir.path() / "folder.wav").string() + ": a folder\n" + "imported " +
                               (dir.path() / "y" / "memo.wav").string() + " as " + (import / "memo 1.wav").string() +
                               "\n" + "refused " + (dir.path() / "missing.mp3").string() +
                               ": No such file or directory\n" + "imported " + (dir.path() / "z" / "memo.wav").string() +
                               " as " + (import / "memo 2.wav").string() + "\n";
  EXPECT_EQ(out, expected);
}

// The application takes only audio files of the library's types from "Import" and deletes the rest:
// anything else is refused with the reason and never copied; the case of an extension does not matter.
TEST(ImportProgram, RefusesFilesOfTypesTheLibraryDoesNotTakeAndCopiesTheOthers) {
  testsupport::TempDir dir;
  const std::string home = (dir.path() / "home").string();
  const std::string reason =
      "only mp3, m4a, m4r, aac, caf, aif, aiff, aifc, mp4, snd, au, sd2, wav, mov and amr files can be imported";
  const struct {
    std::string name;
    bool copied;
  } cases[] = {
      {"notes.txt", false}, {"README", false}, {".wav", false}, {"take.wav.part", false},
      {"Take.WAV", true},   {"clip.mov", true}, {"voice.amr", true},
  };
  std::vector<std::string> files;
  std::string expected;
  std::set<std::string> expectedNames;
  const fs::path import = fs::path(home) / "group" / "Import";
  for (const auto& c : cases) {
    const fs::path source = dir.path() / c.name;
    testsupport::writeFile(source, c.name);
    files.push_back(source.string());
    if (c.copied) {
      expected += "imported " + source.string() + " as " + (import / c.name).string() + "\n";
      expectedNames.insert(c.name);
    } else {
      expected += "refused " + source.string() + ": " + reason + "\n";
    }
  }
  std::string out;
  auto status = runImport(home, files, out);
  ASSERT_TRUE(status.has_value()) << "watchdog: the program did not end";
  EXPECT_EQ(*status, 1) << "a refused file makes the status 1\n" << out;
  EXPECT_EQ(out, expected);
  EXPECT_EQ(namesIn(import), expectedNames);
  for (const auto& name : expectedNames) EXPECT_EQ(testsupport::readFile(import / name), name);
}

TEST(ImportProgram, WithoutADisplayItsReportIsAllItSays) {
  testsupport::TempDir dir;
  testsupport::writeFile(dir.path() / "memo.wav", "m");
  testsupport::Program program(testsupport::importBinary(), {(dir.path() / "memo.wav").string()},
                               {{"MURMELIO_HOME", (dir.path() / "home").string()}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}});
  ASSERT_TRUE(program.started());
  auto status = program.waitForExit();
  ASSERT_TRUE(status.has_value()) << "watchdog: the program did not end";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << program.output();
  EXPECT_EQ(program.output().find("murmelio: "), std::string::npos) << "nothing logged on a plain import:\n" << program.output();
}

TEST(ImportProgram, WithoutFilesItSaysSoAndSucceeds) {
  testsupport::TempDir dir;
  std::string out;
  auto status = runImport((dir.path() / "home").string(), {}, out);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, 0);
  EXPECT_EQ(out, "no files to import\n");
}

TEST(ImportProgram, WithADisplayItShowsItsWindowCopiesAndEndsByItself) {
  testsupport::XvfbServer server;
  ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
  testsupport::TempDir dir;
  const std::string home = (dir.path() / "home").string();
  testsupport::writeFile(dir.path() / "memo.m4a", "m");
  std::string out;
  auto status = testsupport::runCommand({testsupport::importBinary(), (dir.path() / "memo.m4a").string()},
                                        {{"MURMELIO_HOME", home},
                                         {"DISPLAY", server.display()},
                                         {"LSAN_OPTIONS", std::string("suppressions=") + testsupport::lsanSuppressions() +
                                                              ":print_suppressions=0"}},
                                        &out, 30);
  ASSERT_TRUE(status.has_value()) << "watchdog: the window did not close by itself";
  EXPECT_EQ(*status, 0) << out;
  EXPECT_EQ(testsupport::readFile(fs::path(home) / "group" / "Import" / "memo.m4a"), "m");
}

// A source changed in the middle of its copy. A writer that truncates or extends it leaves a copy
// of the start of the old version, or of a mix of the versions: the file is refused with the
// reason, the status is 1 and neither a copy nor its temporary file is left behind. A program that
// hands a file over and at once removes it, or renames another file over it, leaves the bytes
// being read as they were: they are imported whole. The program pauses its copy after the first
// step (ImportCopier::kCopyStep bytes, 1 MiB) on a FIFO, where the test changes the source.
struct ChangedSourceCase {
  const char* what;
  std::function<void(const fs::path&)> change;
  bool imported;
};

void PrintTo(const ChangedSourceCase& c, std::ostream* os) { *os << c.what; }

class ImportOfAChangingSource : public testing::TestWithParam<ChangedSourceCase> {};

TEST_P(ImportOfAChangingSource, ImportsTheBytesReadOrRefusesACopyOfChangedBytes) {
  testsupport::TempDir dir;
  const std::string home = (dir.path() / "home").string();
  const fs::path source = dir.path() / "memo.wav";
  std::string original(3 * (1 << 20), '\0');  // three steps of the copy, no step like another
  for (size_t i = 0; i < original.size(); ++i) original[i] = static_cast<char>(i * 7 % 251);
  testsupport::writeFile(source, original);
  const fs::path fifo = dir.path() / "pause";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

  std::string out;
  std::optional<int> status;
  std::atomic<bool> ended{false};
  std::thread program([&] {
    status = runImport(home, {source.string()}, out, {{"MURMELIO_IMPORT_PAUSE", fifo.string()}});
    ended = true;
  });
  int pause = openWhenPaused(fifo, ended);
  if (pause >= 0) {
    GetParam().change(source);
    ::close(pause);  // the copy goes on
  }
  program.join();
  ASSERT_GE(pause, 0) << "the copy did not pause\n" << out;
  ASSERT_TRUE(status.has_value()) << "watchdog: the program did not end";
  const fs::path group = fs::path(home) / "group";
  if (GetParam().imported) {
    EXPECT_EQ(*status, 0) << out;
    EXPECT_EQ(out, "imported " + source.string() + " as " + (group / "Import" / "memo.wav").string() + "\n");
    EXPECT_EQ(namesIn(group / "Import"), std::set<std::string>{"memo.wav"});
    EXPECT_TRUE(testsupport::readFile(group / "Import" / "memo.wav") == original)
        << "the copy is not the bytes handed over";
  } else {
    EXPECT_EQ(*status, 1) << out;
    EXPECT_EQ(out, "refused " + source.string() + ": the file changed while it was copied\n");
    EXPECT_EQ(namesIn(group / "Import"), std::set<std::string>{}) << "no partial copy is imported";
  }
  for (const auto& name : namesIn(group))
    EXPECT_EQ(name.rfind(".import-", 0), std::string::npos) << "a temporary copy is left: " << name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ImportOfAChangingSource,
    testing::Values(ChangedSourceCase{"Truncated", [](const fs::path& source) { fs::resize_file(source, 1 << 19); },
                                      false},
                    ChangedSourceCase{"Extended",
                                      [](const fs::path& source) {
                                        std::ofstream(source, std::ios::binary | std::ios::app)
                                            << std::string(1 << 20, 'b');
                                      },
                                      false},
                    ChangedSourceCase{"Removed", [](const fs::path& source) { fs::remove(source); }, true},
                    ChangedSourceCase{"RenamedOver",
                                      [](const fs::path& source) {
                                        testsupport::writeFile(source.string() + ".new", "the next version");
                                        fs::rename(source.string() + ".new", source);
                                      },
                                      true}),
    [](const testing::TestParamInfo<ChangedSourceCase>& info) { return std::string(info.param.what); });

// On a display without a window manager (as CI's), the import window takes the keyboard focus
// when it shows. When it closes, the focus goes back to the application's window: keys typed
// then (through the server's input, as a keyboard's, not sent to a window) reach its search field.
class ImportWindowFocus : public testsupport::LibraryWindowTest {
 protected:
  // Types into whichever window has the focus.
  bool typeToFocus(const std::string& text) {
    return testsupport::runCommand({"xdotool", "type", "--delay", "20", text}, app->environment()) == 0;
  }
  // Presses keys on whichever window has the focus.
  bool pressToFocus(const std::string& keys) {
    return testsupport::runCommand({"xdotool", "key", keys}, app->environment()) == 0;
  }
  static std::string searchText(const testsupport::ViewTree& tree) {
    auto field = tree.find([&tree](const testsupport::ViewNode& n) {
      return n.type == "UITextField" && tree.ancestor(tree.indexOf(&n), "UISearchBar");
    });
    return field ? tree.nodes()[*field].text() : "(no search field)";
  }
};

TEST_F(ImportWindowFocus, TypingReachesTheApplicationAgainAfterTheImportWindowCloses) {
  testsupport::writeFile(documents() / "Alpha.wav", testsupport::silentWav(8000, 800));
  start();
  if (IsSkipped() || HasFatalFailure()) return;
  expectRow("Alpha");
  ASSERT_EQ(testsupport::inputFocus(app->display()), app->windowId()) << "the application starts with the focus";
  ASSERT_TRUE(app->key("ctrl+f"));
  ASSERT_TRUE(typeToFocus("al"));
  expectTree([](const testsupport::ViewTree& t) { return searchText(t) == "al"; }, "typing reaches the search field");
  ASSERT_FALSE(HasFailure());

  testsupport::writeFile(dir.path() / "memo.wav", testsupport::silentWav(8000, 800));
  std::string out;
  auto environment = app->environment();
  environment.insert({{"MURMELIO_HOME", home().string()},
                      {"XDG_RUNTIME_DIR", ""},
                      {"LSAN_OPTIONS", std::string("suppressions=") + testsupport::lsanSuppressions() +
                                           ":print_suppressions=0"}});
  auto status = testsupport::runCommand({testsupport::importBinary(), (dir.path() / "memo.wav").string()},
                                        environment, &out, 30);
  ASSERT_TRUE(status.has_value()) << "watchdog: the import window did not close by itself";
  ASSERT_EQ(*status, 0) << out;

  EXPECT_EQ(testsupport::inputFocus(app->display()), app->windowId()) << "the focus is back";
  ASSERT_TRUE(typeToFocus("p"));
  expectTree([](const testsupport::ViewTree& t) { return searchText(t) == "alp"; },
             "typing after the import reaches the search field again");
  quit();
}

// The import window appears while the user types into the search field: every key arrives there.
// Under a window manager that keeps the focus where the user types (openbox) the window asks not to
// be given it; without one the toolkit would give a shown window the focus itself.
class ImportWindowTyping : public ImportWindowFocus, public ::testing::WithParamInterface<bool> {};

TEST_P(ImportWindowTyping, KeysTypedWhileTheImportWindowAppearsStayWithTheApplication) {
  const bool managed = GetParam();
  testsupport::writeFile(documents() / "Alpha.wav", testsupport::silentWav(8000, 800));
  start();
  if (IsSkipped() || HasFatalFailure()) return;
  expectRow("Alpha");
  std::unique_ptr<testsupport::Program> manager;
  if (managed) {
    ASSERT_TRUE(fs::exists("/usr/bin/openbox")) << "openbox is one of the tests' packages (scripts/packages.txt)";
    manager = std::make_unique<testsupport::Program>("/usr/bin/openbox", std::vector<std::string>{},
                                                     app->environment());
    ASSERT_TRUE(manager->started());
    // The manager reparents the window as it starts managing it, which takes the focus from it for a
    // moment: it is asked to activate the window, and keys are pressed once it names it the active one.
    ASSERT_TRUE(testsupport::AppWindow::waitUntil([&] {
      std::string out;
      testsupport::runCommand({"xdotool", "windowactivate", std::to_string(app->windowId())}, app->environment());
      return testsupport::runCommand({"xdotool", "getactivewindow"}, app->environment(), &out) == 0 &&
             std::stoul("0" + out) == app->windowId() && testsupport::inputFocus(app->display()) == app->windowId();
    })) << "the window manager gives the application the focus";
  }
  ASSERT_EQ(testsupport::inputFocus(app->display()), app->windowId()) << "the application has the focus";
  // Keys go through the server's own keyboard, never to a named window: xdotool sends the release of
  // a key to a named window that lost the focus since the press as an event of its own, and the
  // server's keyboard then keeps the key (and Ctrl) held, repeating it into whatever is typed next.
  ASSERT_TRUE(pressToFocus("ctrl+f"));
  expectTree([](const testsupport::ViewTree& t) { return searchText(t).empty(); }, "the search field opens");
  ASSERT_FALSE(HasFailure());

  // The typing begins before the import starts and goes on, a key at a time, until a dozen keys after
  // its window appeared (its copy paused on the FIFO), however long the import takes to come up.
  testsupport::writeFile(dir.path() / "memo.wav", testsupport::silentWav(8000, 800));
  const fs::path fifo = dir.path() / "pause";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string words = "the quick brown fox jumps over a lazy dog ";
  std::atomic<bool> shown{false};
  std::atomic<int> keysTyped{0};
  std::atomic<int> keysAfterShown{0};
  std::atomic<bool> typingFailed{false};
  std::string typed;  // written by the typing thread only; read once it has ended
  std::jthread typing([&](std::stop_token stop) {
    // It ends on a letter: the field's text is compared whole at the end.
    for (size_t i = 0; !stop.stop_requested() && i < 4000; ++i) {
      if (keysAfterShown >= 12 && typed.back() != ' ') return;
      const bool afterShown = shown;
      const char key = words[i % words.size()];
      if (!typeToFocus(std::string(1, key))) {
        typingFailed = true;
        return;
      }
      typed += key;
      ++keysTyped;
      if (afterShown) ++keysAfterShown;
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
  });
  ASSERT_TRUE(testsupport::AppWindow::waitUntil([&] { return keysTyped >= 5 || typingFailed; }));
  ASSERT_FALSE(typingFailed);
  auto environment = app->environment();
  environment.insert({{"MURMELIO_HOME", home().string()},
                      {"XDG_RUNTIME_DIR", ""},
                      {"MURMELIO_IMPORT_PAUSE", fifo.string()},
                      {"LSAN_OPTIONS", std::string("suppressions=") + testsupport::lsanSuppressions() +
                                           ":print_suppressions=0"}});
  testsupport::Program import(testsupport::importBinary(), {(dir.path() / "memo.wav").string()}, environment);
  ASSERT_TRUE(import.started());
  std::atomic<bool> ended{false};
  int release = openWhenPaused(fifo, ended);
  ASSERT_GE(release, 0) << import.output();
  ASSERT_TRUE(testsupport::AppWindow::waitUntil([&] {
    std::string out;
    return testsupport::runCommand({"xdotool", "search", "--onlyvisible", "--name", "^Import into Murmelio$"},
                                   app->environment(), &out) == 0;
  })) << "the import window shows";
  shown = true;
  typing.join();
  ASSERT_FALSE(typingFailed) << "xdotool typed every key";
  ASSERT_GE(keysAfterShown, 12) << "keys were typed after the import window appeared";
  EXPECT_EQ(testsupport::inputFocus(app->display()), app->windowId()) << "the application kept the focus";
  ::close(release);
  auto status = import.waitForExit();
  ASSERT_TRUE(status.has_value()) << import.output();
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << import.output();
  expectTree([&typed](const testsupport::ViewTree& t) { return searchText(t) == typed; }, "every key arrived");
  // The application ends before the manager (killed with the test): a manager that ends hands the
  // window back to the root window, and a request about its frame, gone meanwhile, can end the
  // application with an X error.
  quit();
}

INSTANTIATE_TEST_SUITE_P(Managers, ImportWindowTyping, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "UnderAWindowManager" : "WithoutAWindowManager";
                         });

}  // namespace
