// The import plug-in in process: what lands in the group "Import" folder under which names, what
// is refused, that a copy is never visible half-written, and when the request completes.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "extension/ActionViewController.h"
#include "extension/ImportAppearance.h"
#include "extension/ImportCopier.h"
#include "library/Helper.h"
#include "library/UIAppearance.h"
#include "platform/foundation/MurmelioPaths.h"
#include "platform/foundation/NSLog.h"
#include "platform/foundation/RunLoop.h"
#include "platform/uikit/UIActivityIndicatorView.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

// Collects the bare names of the folder's direct entries, without recursing. The error_code
// overload ends the iteration quietly on failure, so a folder that does not exist reads as empty
// instead of throwing.
std::set<std::string> namesIn(const std::string& folder) {
  std::set<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) names.insert(entry.path().filename().string());
  return names;
}

// Clears all three ImportCopier test hooks when the test's scope ends, including on an early
// return from a failed ASSERT. Without it, a hook whose lambda captures a finished test's locals
// by reference could fire during a later test.
struct HookReset {
  ~HookReset() {
    ImportCopier::setBeforeRenameHookForTesting(nullptr);
    ImportCopier::setAfterStepHookForTesting(nullptr);
    ImportCopier::setAfterCheckStepHookForTesting(nullptr);
  }
};

// Runs a controller over `files` to the end of its request (watchdog on the real clock).
struct ImportRun {
  // Shared-pointer ownership; the tests reach the controller's views and state through this
  // pointer.
  std::shared_ptr<ActionViewController> controller;
  int completions = 0;

  // The completion callback captures `this` and counts calls in `completions`, so an ImportRun
  // must stay at its address for as long as the controller may call back.
  explicit ImportRun(std::vector<std::string> files) {
    controller = ActionViewController::create(std::move(files), [this] { ++completions; });
    // Loads the view at once so that the tests can query subviews such as successView before any
    // appearance call.
    controller->loadViewIfNeeded();
  }
  // Spins the main run loop until the success mark is no longer hidden, with 20 passed as
  // runUntil's limit. It returns runUntil's result, which callers assert to be true.
  bool untilSuccessShows() {
    return RunLoop::main().runUntil([&] { return !controller->successView()->isHidden(); }, 20);
  }
};

// Two names are already taken in Import before any copy. Three sources share the name take.wav,
// and one source has no extension. Each copy must skip every name taken so far, whether by the
// prepared files or by earlier copies.
TEST(ImportCopy, ClashingNamesLandNumberedAndNothingInImportIsReplacedOrRemoved) {
  testsupport::TempDir dir;
  const std::string import = Helper::shared().importURL();
  testsupport::writeFile(fs::path(import) / "take.wav", "already there");
  testsupport::writeFile(fs::path(import) / "take 2.wav", "also there");
  testsupport::writeFile(dir.path() / "one" / "take.wav", "first");
  testsupport::writeFile(dir.path() / "two" / "take.wav", "second");
  testsupport::writeFile(dir.path() / "three" / "take.wav", "third");
  testsupport::writeFile(dir.path() / "notes", "no extension");

  // The case order matters. With take.wav and take 2.wav present, the first copy gets take 1.wav.
  // The next finds 1 and 2 taken and gets take 3.wav, and the third gets take 4.wav. A name
  // without an extension takes the number at its end: notes, then notes 1.
  const struct {
    fs::path source;
    std::string expectedName;
    std::string content;
  } cases[] = {
      {dir.path() / "one" / "take.wav", "take 1.wav", "first"},
      {dir.path() / "two" / "take.wav", "take 3.wav", "second"},  // "take 2.wav" is taken
      {dir.path() / "three" / "take.wav", "take 4.wav", "third"},
      {dir.path() / "notes", "notes", "no extension"},
      {dir.path() / "notes", "notes 1", "no extension"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source.string());
    // The arguments are the source, the destination folder and the group container directory,
    // which is where the copy is staged before it is moved into Import.
    auto result = ImportCopier::copyFileAtPath(c.source.string(), import, MurmelioPaths::groupContainerDirectory());
    ASSERT_TRUE(result.copied) << result.message;
    EXPECT_EQ(fs::path(result.destination).filename().string(), c.expectedName);
    EXPECT_EQ(testsupport::readFile(result.destination), c.content);
    EXPECT_EQ(testsupport::readFile(c.source), c.content) << "the source is left as it was";
  }
  EXPECT_EQ(testsupport::readFile(fs::path(import) / "take.wav"), "already there");
  EXPECT_EQ(testsupport::readFile(fs::path(import) / "take 2.wav"), "also there");
  // Seven entries means 2 prepared files plus 5 copies, so no copy overwrote an existing name.
  EXPECT_EQ(namesIn(import).size(), 7u);
  // The group container is expected to hold only the Import folder. A staged copy that was never
  // renamed would show up here as an extra entry.
  EXPECT_EQ(namesIn(MurmelioPaths::groupContainerDirectory()), std::set<std::string>{"Import"})
      << "no temporary file is left behind";
}

// Both names need changing before they can be used. Invalid UTF-8 bytes are replaced, and a name
// already at the limit must be shortened to make room for a number.
TEST(ImportCopy, NamesThatAreNotUTF8OrAtTheLengthLimitLandUnderValidUniqueNames) {
  testsupport::TempDir dir;
  const std::string import = Helper::shared().importURL();
  // 251 + 4 = 255 bytes. The first copy keeps this name unchanged. The second needs " 1", which
  // would make 257 bytes, so the stem is cut by two: 249 + 2 + 4 = 255.
  const std::string longName = std::string(251, 'a') + ".wav";  // 255 bytes
  // Each of the two invalid bytes is expected to become one U+FFFD in the destination name.
  testsupport::writeFile(dir.path() / "bad\xff\xfe name.wav", "bad");
  testsupport::writeFile(dir.path() / longName, "long");
  const struct {
    std::string source, expectedName, content;
  } cases[] = {
      {"bad\xff\xfe name.wav", "bad\uFFFD\uFFFD name.wav", "bad"},
      {longName, longName, "long"},
      {longName, std::string(249, 'a') + " 1.wav", "long"},  // cut to make room for the number
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expectedName);
    auto result =
        ImportCopier::copyFileAtPath((dir.path() / c.source).string(), import, MurmelioPaths::groupContainerDirectory());
    ASSERT_TRUE(result.copied) << result.message;
    EXPECT_EQ(fs::path(result.destination).filename().string(), c.expectedName);
    EXPECT_EQ(testsupport::readFile(result.destination), c.content);
  }
  EXPECT_EQ(namesIn(import).size(), 3u);
}

// Folders, FIFOs, devices and missing paths are each refused with their own message. A symlink to
// a regular file is copied as the file it points to.
TEST(ImportCopy, OnlyRegularFilesAreCopied) {
  testsupport::TempDir dir;
  const std::string import = Helper::shared().importURL();
  // The folder and the pipe carry an audio extension, so a refusal cannot be put down to the name.
  fs::create_directories(dir.path() / "folder.wav");
  ASSERT_EQ(::mkfifo((dir.path() / "pipe.wav").c_str(), 0600), 0);
  testsupport::writeFile(dir.path() / "real.wav", "data");
  fs::create_symlink(dir.path() / "real.wav", dir.path() / "link.wav");

  const struct {
    fs::path source;
    bool copied;
    std::string message;
  } cases[] = {
      {dir.path() / "folder.wav", false, "a folder"},
      {dir.path() / "pipe.wav", false, "a pipe"},
      {"/dev/null", false, "a device"},
      {dir.path() / "missing.wav", false, "No such file or directory"},
      {dir.path() / "link.wav", true, ""},  // a link to a regular file is followed
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source.string());
    auto result = ImportCopier::copyFileAtPath(c.source.string(), import, MurmelioPaths::groupContainerDirectory());
    EXPECT_EQ(result.copied, c.copied);
    EXPECT_EQ(result.message, c.message);
  }
  // Only the link's copy lands, under the link's name. The next two checks show that it holds the
  // target's bytes and is a regular file, not a link.
  EXPECT_EQ(namesIn(import), std::set<std::string>{"link.wav"});
  EXPECT_EQ(testsupport::readFile(fs::path(import) / "link.wav"), "data");
  EXPECT_FALSE(fs::is_symlink(fs::path(import) / "link.wav"));
}

// The before-rename hook runs when the copy is staged but not yet moved into Import. It records
// what Import holds at that moment, then takes the chosen name with another file so that the
// rename must not replace it.
TEST(ImportCopy, ACopyInProgressIsNotInImportAndANameTakenMeanwhileIsKept) {
  HookReset reset;
  testsupport::TempDir dir;
  const std::string import = Helper::shared().importURL();
  const std::string group = MurmelioPaths::groupContainerDirectory();
  testsupport::writeFile(dir.path() / "memo.m4a", "complete data");
  std::set<std::string> seenInImport;
  std::string staged;
  // The hook receives the path of the staged copy, which the checks below use to confirm where it
  // was and that it is gone.
  ImportCopier::setBeforeRenameHookForTesting([&](const std::string& temporary) {
    seenInImport = namesIn(import);
    staged = temporary;
    // Another writer takes the chosen name just before the rename.
    testsupport::writeFile(fs::path(import) / "memo.m4a", "the other writer's");
  });
  auto result = ImportCopier::copyFileAtPath((dir.path() / "memo.m4a").string(), import, group);
  ASSERT_TRUE(result.copied) << result.message;
  // An empty Import at that moment means the copy in progress was written elsewhere and did not
  // show under any name.
  EXPECT_TRUE(seenInImport.empty()) << "the half-done copy showed in Import";
  // The staged file sits directly in the group container, outside Import.
  EXPECT_EQ(fs::path(staged).parent_path().string(), group);
  // After the rename the staged path no longer exists.
  EXPECT_FALSE(fs::exists(staged));
  // The name taken meanwhile is skipped, so the copy gets the next free number and the other
  // writer's file keeps its contents.
  EXPECT_EQ(fs::path(result.destination).filename().string(), "memo 1.m4a");
  EXPECT_EQ(testsupport::readFile(result.destination), "complete data");
  EXPECT_EQ(testsupport::readFile(fs::path(import) / "memo.m4a"), "the other writer's");
}

// What happens to the source's path or bytes after the first step of its copy. The bytes read
// are the copy's whatever becomes of the path (a program that hands a file over may delete its
// own temporary file at once), but a copy taken while the bytes changed may mix two versions
// and is refused.
TEST(ImportCopy, ASourceRemovedOrReplacedMidCopyIsImportedAsReadAndOneWhoseBytesChangedIsRefused) {
  HookReset reset;
  const std::string import = Helper::shared().importURL();
  const std::string group = MurmelioPaths::groupContainerDirectory();
  // Eight steps of the copy, no step like another, so that a mix of versions shows.
  std::string original(8 * ImportCopier::kCopyStep, '\0');
  // The source is eight copy steps long, so a change made after the first step falls in the middle
  // of the copy. `other` is the same bytes reversed: same size, different order.
  for (size_t i = 0; i < original.size(); ++i) original[i] = static_cast<char>(i * 7 % 251);
  std::string other = original;
  std::reverse(other.begin(), other.end());
  // The back-dated time is set on the source before each copy, so a plain rewrite visibly moves
  // its modification time.
  const timespec past{1577836800, 0};  // 2020-01-01: a rewrite now gives the file another time

  // Set per case before the copy starts. rewriteWithTimePutBack loops until the change time
  // differs from this value.
  timespec changedBefore{};  // the source's change time when its copy starts
  auto rewrite = [](const fs::path& p, const std::string& bytes) {
    // Opening for both input and output does not truncate the file, and the write covers exactly
    // as many bytes as the file has, so its size is kept.
    std::fstream(p, std::ios::binary | std::ios::in | std::ios::out).write(bytes.data(), std::streamsize(bytes.size()));
  };
  // Rewritten in place with its size kept and its times put back, as `touch -r` or a tag editor
  // that keeps times leaves it: only the change time tells.
  auto rewriteWithTimePutBack = [&](const fs::path& p) {
    // After the rewrite, the times are set back to `past`, so the size and modification time match
    // those recorded at the start.
    rewrite(p, other);
    // Until the change time has moved: a clock of coarse ticks may not have moved yet.
    const timespec times[2] = {past, past};
    struct stat now {};
    do {
      // utimensat itself moves the change time, so the loop ends as soon as the clock has ticked
      // past the recorded value.
      ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
      ASSERT_EQ(::stat(p.c_str(), &now), 0);
    } while (now.st_ctim.tv_sec == changedBefore.tv_sec && now.st_ctim.tv_nsec == changedBefore.tv_nsec);
  };
  // Cases marked imported touch only the file's names; the bytes under the open file stay as first
  // read. Cases marked refused change the bytes, whether or not the path stays afterwards.
  const struct {
    const char* what;
    std::function<void(const fs::path& source)> change;
    bool imported;
  } cases[] = {
      {"removed", [](const fs::path& p) { fs::remove(p); }, true},
      {"renamed over by another file",
       [&](const fs::path& p) {
         testsupport::writeFile(p.string() + ".new", other);
         fs::rename(p.string() + ".new", p);
       },
       true},
      {"moved away", [](const fs::path& p) { fs::rename(p, p.string() + ".moved"); }, true},
      {"linked under a second name", [](const fs::path& p) { fs::create_hard_link(p, p.string() + ".link"); }, true},
      {"rewritten", [&](const fs::path& p) { rewrite(p, other); }, false},
      {"rewritten, then removed",
       [&](const fs::path& p) {
         rewrite(p, other);
         fs::remove(p);
       },
       false},
      {"rewritten with its time put back", rewriteWithTimePutBack, false},
      // Its names' change moves the change time as well and hides the rewrite's.
      {"rewritten with its time put back, then removed",
       [&](const fs::path& p) {
         rewriteWithTimePutBack(p);
         fs::remove(p);
       },
       false},
      {"rewritten with its time put back, then moved away",
       [&](const fs::path& p) {
         rewriteWithTimePutBack(p);
         fs::rename(p, p.string() + ".moved");
       },
       false},
      {"rewritten with its time put back, then renamed over by another file",
       [&](const fs::path& p) {
         rewriteWithTimePutBack(p);
         testsupport::writeFile(p.string() + ".new", original);
         fs::rename(p.string() + ".new", p);
       },
       false},
      {"truncated, then removed",
       [](const fs::path& p) {
         // The file shrinks to half a step before it goes, so the bytes changed even though the
         // path then disappears.
         fs::resize_file(p, ImportCopier::kCopyStep / 2);
         fs::remove(p);
       },
       false},
      {"extended", [](const fs::path& p) { std::ofstream(p, std::ios::binary | std::ios::app) << "more"; }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets a fresh directory and source, but all cases share the same Import and group
    // folders.
    testsupport::TempDir dir;
    const fs::path source = dir.path() / "memo.wav";
    testsupport::writeFile(source, original);
    const timespec times[2] = {past, past};
    // Back-dates both times, then records the change time. That value is stored in changedBefore
    // so that rewriteWithTimePutBack can see when its own stamping has moved it.
    ASSERT_EQ(::utimensat(AT_FDCWD, source.c_str(), times, 0), 0);
    struct stat start {};
    ASSERT_EQ(::stat(source.c_str(), &start), 0);
    changedBefore = start.st_ctim;
    uint64_t changedAt = 0;  // the bytes copied when the change came
    // The hook is called after each copy step with the source path and the bytes copied so far.
    // The check on changedAt makes the change happen only once, at the first step, where copied is
    // one step (more than zero).
    ImportCopier::setAfterStepHookForTesting([&](const std::string& path, uint64_t copied) {
      if (changedAt == 0) {
        changedAt = copied;
        c.change(path);
      }
    });
    auto result = ImportCopier::copyFileAtPath(source.string(), import, group);
    // Cleared before this iteration's locals, which the hook captures by reference, go out of
    // scope.
    ImportCopier::setAfterStepHookForTesting(nullptr);
    ASSERT_GT(changedAt, 0u);
    // Ensures the change came while the copy was still in progress, not after the last step.
    ASSERT_LT(changedAt, original.size()) << "the change did not come in the middle of the copy";
    if (c.imported) {
      EXPECT_TRUE(result.copied) << result.message;
      if (result.copied) {
        EXPECT_EQ(namesIn(import), std::set<std::string>{fs::path(result.destination).filename().string()});
        EXPECT_TRUE(testsupport::readFile(result.destination) == original) << "the copy is not the bytes that were read";
      }
    } else {
      EXPECT_FALSE(result.copied);
      EXPECT_EQ(result.message, ImportCopier::kChangedMessage);
      EXPECT_EQ(namesIn(import), std::set<std::string>{}) << "a refused copy is in Import";
    }
    // Checked for every case, imported or refused.
    EXPECT_EQ(namesIn(group), std::set<std::string>{"Import"}) << "a temporary copy is left behind";
    // Empties the shared Import folder so the next case's name checks start from nothing.
    for (const auto& name : namesIn(import)) fs::remove(fs::path(import) / name);
  }
}

// A source whose path went during its copy is read again against the copy; a writer that still
// holds the file may change it meanwhile, even where the bytes were already compared, so that the
// comparison proves nothing: the copy is refused.
TEST(ImportCopy, ASourceChangedByAWriterHoldingItWhileItsCopyIsCheckedIsRefused) {
  // The source's path is removed after the first copy step, which leads the copier to read the
  // source back and compare it with the copy. During that comparison, a writer holding its own
  // descriptor rewrites bytes that were already compared.
  HookReset reset;
  const std::string import = Helper::shared().importURL();
  const std::string group = MurmelioPaths::groupContainerDirectory();
  std::string original(8 * ImportCopier::kCopyStep, '\0');
  for (size_t i = 0; i < original.size(); ++i) original[i] = static_cast<char>(i * 7 % 251);
  const std::string other(ImportCopier::kCopyStep, 'x');
  const timespec past[2] = {{1577836800, 0}, {1577836800, 0}};
  testsupport::TempDir dir;
  const fs::path source = dir.path() / "memo.wav";
  testsupport::writeFile(source, original);
  ASSERT_EQ(::utimensat(AT_FDCWD, source.c_str(), past, 0), 0);
  // Opened write-only without O_TRUNC, so the contents stay intact until the hook rewrites them.
  // The descriptor keeps the file reachable after its path is removed.
  const int writer = ::open(source.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(writer, 0);

  bool removed = false;
  ImportCopier::setAfterStepHookForTesting([&](const std::string& path, uint64_t) {
    // fs::remove returns true only when it removed something, which latches `removed` after the
    // first successful call.
    if (!removed) removed = fs::remove(path);
  });
  uint64_t changedAt = 0;  // the bytes compared when the writer changed the file
  // Called after each step of the comparison with the bytes compared so far. Only the first call
  // acts.
  ImportCopier::setAfterCheckStepHookForTesting([&](const std::string&, uint64_t compared) {
    if (changedAt != 0) return;
    changedAt = compared;
    struct stat seen {}, now {};
    ASSERT_EQ(::fstat(writer, &seen), 0);
    // The first step, already compared, rewritten with the file's size and times kept; until the
    // change time has moved, as a clock of coarse ticks may not have moved yet.
    ASSERT_EQ(::pwrite(writer, other.data(), other.size(), 0), static_cast<ssize_t>(other.size()));
    do {
      // futimens restores the times through the writer's descriptor, and the loop repeats until
      // the change time has moved, as in the earlier test.
      ASSERT_EQ(::futimens(writer, past), 0);
      ASSERT_EQ(::fstat(writer, &now), 0);
    } while (now.st_ctim.tv_sec == seen.st_ctim.tv_sec && now.st_ctim.tv_nsec == seen.st_ctim.tv_nsec);
  });
  auto result = ImportCopier::copyFileAtPath(source.string(), import, group);
  ::close(writer);
  // Confirms that the path really went, which is what triggers the read-back.
  ASSERT_TRUE(removed);
  ASSERT_GT(changedAt, 0u) << "the copy was not read back";
  ASSERT_LT(changedAt, original.size()) << "the change did not come in the middle of the reading";
  EXPECT_FALSE(result.copied);
  EXPECT_EQ(result.message, ImportCopier::kChangedMessage);
  EXPECT_EQ(namesIn(import), std::set<std::string>{}) << "a refused copy is in Import";
  EXPECT_EQ(namesIn(group), std::set<std::string>{"Import"}) << "a temporary copy is left behind";
  for (const auto& name : namesIn(import)) fs::remove(fs::path(import) / name);
}

// The four paths are two songs with the same name, a folder and a missing file. Copies run in the
// order the paths were handed over, the two refusals are each logged, and completion waits for the
// success mark's display time.
TEST(ImportScreen, TheRequestCompletesOneSecondAfterTheLastCopyAndRefusalsAreLogged) {
  NSLogCapture log;
  testsupport::TempDir dir;
  testsupport::writeFile(dir.path() / "a" / "song.mp3", "1");
  testsupport::writeFile(dir.path() / "b" / "song.mp3", "2");
  fs::create_directories(dir.path() / "folder");
  ImportRun run({(dir.path() / "a" / "song.mp3").string(), (dir.path() / "folder").string(),
           (dir.path() / "gone.wav").string(), (dir.path() / "b" / "song.mp3").string()});
  auto& c = *run.controller;
  EXPECT_FALSE(c.imported());
  c.viewDidAppear(false);
  // viewDidAppear starts the import. All four copies are outstanding before the run loop has run.
  EXPECT_TRUE(c.imported());
  EXPECT_TRUE(c.loadingView()->isAnimating());
  EXPECT_EQ(c.outstandingCopies(), 4u);
  EXPECT_TRUE(c.successView()->isHidden()) << "the end shows only after every copy finished";

  ASSERT_TRUE(run.untilSuccessShows());
  EXPECT_EQ(c.outstandingCopies(), 0u);
  EXPECT_FALSE(c.loadingView()->isAnimating());
  EXPECT_TRUE(c.loadingView()->isHidden());
  // The second song.mp3 finds its name taken by the first and lands as song 1.mp3.
  EXPECT_EQ(namesIn(Helper::shared().importURL()), (std::set<std::string>{"song.mp3", "song 1.mp3"}));
  ASSERT_EQ(c.results().size(), 4u);
  std::vector<bool> copied;
  for (const auto& r : c.results()) copied.push_back(r.copied);
  EXPECT_EQ(copied, (std::vector<bool>{true, false, false, true})) << "copies run in the order handed over";
  // One log line for each of the two refused entries.
  EXPECT_EQ(log.count("Could not import"), 2u);

  EXPECT_EQ(run.completions, 0);
  // The completion comes after 0.9 + 0.1 of run-loop time following the success mark, and not at
  // 0.9.
  RunLoop::main().advance(0.9);
  EXPECT_EQ(run.completions, 0) << "the success mark shows for 1.0 s";
  RunLoop::main().advance(0.1);
  EXPECT_EQ(run.completions, 1);

  // The controller already reports imported, so a second appearance starts nothing. After 2 more
  // units of time, the result count and the completion count are unchanged.
  c.viewDidAppear(false);  // appearing again starts no second import
  RunLoop::main().advance(2);
  EXPECT_EQ(c.results().size(), 4u);
  EXPECT_EQ(run.completions, 1);
}

TEST(ImportScreen, ClosingBeforeTheEndStillFinishesEveryHandedCopy) {
  testsupport::TempDir dir;
  std::vector<std::string> files;
  for (const char* name : {"a.wav", "b.wav", "c.wav"}) {
    testsupport::writeFile(dir.path() / name, name);
    files.push_back((dir.path() / name).string());
  }
  ImportRun run(files);
  run.controller->viewDidAppear(false);
  // finishOutstandingCopies finishes every handed copy without any turn of the main loop, so all
  // three results exist and each file lands under its own name.
  run.controller->finishOutstandingCopies();  // without the main loop having run
  EXPECT_EQ(run.controller->results().size(), 3u);
  EXPECT_EQ(run.controller->outstandingCopies(), 0u);
  EXPECT_EQ(namesIn(Helper::shared().importURL()), (std::set<std::string>{"a.wav", "b.wav", "c.wav"}));
}

// The mark tells whether anything came in: the error mark when every file handed over was
// refused, the success mark when at least one was copied.
TEST(ImportScreen, TheErrorMarkShowsWhenNoFileWasCopied) {
  testsupport::TempDir dir;
  testsupport::writeFile(dir.path() / "song.mp3", "1");
  fs::create_directories(dir.path() / "folder");
  const struct {
    std::vector<std::string> files;
    bool copiedAny;
  } cases[] = {
      {{(dir.path() / "folder").string(), (dir.path() / "gone.wav").string()}, false},
      {{(dir.path() / "gone.wav").string(), (dir.path() / "song.mp3").string()}, true},
  };
  // Each case uses its own ImportRun. The wait ends when either mark shows, and exactly one of the
  // two is visible.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.copiedAny);
    ImportRun run(c.files);
    run.controller->viewDidAppear(false);
    ASSERT_TRUE(RunLoop::main().runUntil(
        [&] { return !run.controller->successView()->isHidden() || !run.controller->errorView()->isHidden(); }, 20));
    EXPECT_EQ(run.controller->successView()->isHidden(), !c.copiedAny);
    EXPECT_EQ(run.controller->errorView()->isHidden(), c.copiedAny);
    // Whichever mark shows, the completion follows after 1.0 of run-loop time.
    RunLoop::main().advance(1.0);
    EXPECT_EQ(run.completions, 1);
  }
}

// With no files, the success mark is already visible right after viewDidAppear, without running
// the loop. The "nothing to import" message is logged exactly once.
TEST(ImportScreen, ARequestWithoutFilesFinishesAtOnceWithAMessage) {
  NSLogCapture log;
  ImportRun run({});
  run.controller->viewDidAppear(false);
  EXPECT_FALSE(run.controller->successView()->isHidden());
  EXPECT_EQ(log.count("nothing to import"), 1u);
  RunLoop::main().advance(1.0);
  EXPECT_EQ(run.completions, 1);
}

TEST(ImportScreen, ShowsTheLogoNameAndSpinnerAsOneCentredBlockInTheFixedColours) {
  // Installs the plug-in's appearance before the view appears, so the shared tint and bar colours
  // are read back as the fixed values.
  ImportAppearance::install();
  ImportRun run({});
  auto& c = *run.controller;
  // 360 by 320 places the view's centre at x 180 and y 160. The layout checks below are derived
  // from those values.
  c.view()->setFrame(CGRectMake(0, 0, 360, 320));
  c.viewWillAppear(false);
  // The success mark takes the plug-in's fixed tint, not a theme's.
  UIColor tint = UIAppearance::shared().tintColor();
  EXPECT_NEAR(tint.red(), 1.0, 1e-9);
  EXPECT_NEAR(tint.green(), 59 / 255.0, 1e-9);
  EXPECT_NEAR(tint.blue(), 48 / 255.0, 1e-9);
  UIColor bar = UIAppearance::shared().barBackgroundColor();
  EXPECT_NEAR(bar.red(), 32 / 255.0, 1e-9);
  EXPECT_NEAR(bar.green(), 31 / 255.0, 1e-9);
  EXPECT_NEAR(bar.blue(), 36 / 255.0, 1e-9);
  // The success view reports the same tint as the shared appearance.
  EXPECT_NEAR(c.successView()->tintColor().green(), 59 / 255.0, 1e-9);

  CGRect logo = c.logoView()->frame();
  CGRect name = c.nameView()->frame();
  EXPECT_NEAR(logo.origin.x + logo.size.width / 2, 180, 1e-9);
  // The block is the logo's height plus 88, centred vertically on 160, so the logo's top is 160
  // minus half the block's height.
  EXPECT_NEAR(logo.origin.y, 160 - (logo.size.height + 88) / 2, 1e-9);
  // The name sits directly below the logo, spans the full 360 width and is 80 tall. The spinner
  // begins at the name's bottom edge.
  EXPECT_EQ(name.origin.y, logo.origin.y + logo.size.height);
  EXPECT_EQ(name.size.width, 360);
  EXPECT_EQ(name.size.height, 80);
  EXPECT_EQ(c.loadingView()->frame().origin.y, name.origin.y + 80);
  // The success mark is centred on the spinner, so it shows in the spinner's place.
  EXPECT_EQ(c.successView()->center().x, c.loadingView()->center().x);
  EXPECT_EQ(c.successView()->center().y, c.loadingView()->center().y);
}

}  // namespace
