// The audio control thread: nothing runs before the first post; tasks run one at a time on one
// thread with a signal stack, in the order posted and timers by their due time; shutdown drops
// what has not begun, lets the task in progress finish, and returns within its grace even when
// that task does not.
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/SignalStack.h"
#include "platform/media/AVAudioPlayer.h"
#include "platform/media/AudioControl.h"
#include "tests/platform/media/MediaFixtures.h"
#include "tests/support/Skips.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace std::chrono_literals;

// What the tasks wrote, in their order, and a wait for a count of them.
class Journal {
 public:
  void note(const std::string& entry) {
    {
      std::lock_guard lock(mutex_);
      entries_.push_back(entry);
    }
    changed_.notify_all();
  }
  // The entries once there are `count` (or what there is after 10 s, which fails the comparison).
  std::vector<std::string> await(size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, 10s, [&] { return entries_.size() >= count; });
    return entries_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> entries_;
};

// A gate a task waits at until the test opens it.
class Gate {
 public:
  void open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    opened_.notify_all();
  }
  void pass() {
    std::unique_lock lock(mutex_);
    opened_.wait_for(lock, 10s, [&] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
};

// The thread has an alternate signal stack (a crash there still runs the crash handler) and leaves
// termination signals to the program's watcher (one delivered there would end the process
// unhandled), whatever the posting thread's mask.
TEST(AudioControl, StartsItsThreadAtTheFirstPostAndRunsTasksThereWithASignalStack) {
  Journal journal;  // outlives the executor, whose destruction joins its thread
  AudioControl control;
  EXPECT_FALSE(control.started()) << "a thread runs before anything was asked of it";
  EXPECT_FALSE(control.isControlThread());
  std::thread::id first, second;
  control.post([&] {
    first = std::this_thread::get_id();
    sigset_t mask;
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    journal.note(std::string(control.isControlThread() ? "control" : "elsewhere") +
                 (SignalStack::hasStack() ? "+stack" : "-stack") +
                 (sigismember(&mask, SIGTERM) == 1 && sigismember(&mask, SIGINT) == 1 ? "+quiet" : "-termination") +
                 (sigismember(&mask, SIGSEGV) == 0 ? "+faults" : "-faults"));
  });
  control.post([&] {
    second = std::this_thread::get_id();
    journal.note("second");
  });
  EXPECT_EQ(journal.await(2), (std::vector<std::string>{"control+stack+quiet+faults", "second"}));
  EXPECT_TRUE(control.started());
  EXPECT_NE(first, std::this_thread::get_id());
  EXPECT_EQ(first, second) << "two tasks ran on different threads";
}

// Tasks posted at once run in their order; timers run by their due time, after what was posted
// before they were due, whatever the order of posting.
TEST(AudioControl, RunsPostsInOrderAndTimersByTheirDueTime) {
  const struct {
    const char* name;
    std::vector<std::pair<double, std::string>> posts;  // seconds until due (0: a post), entry
    std::vector<std::string> order;
  } cases[] = {
      {"posts", {{0, "a"}, {0, "b"}, {0, "c"}}, {"a", "b", "c"}},
      {"timers posted late first", {{0.3, "late"}, {0.1, "soon"}, {0, "now"}}, {"now", "soon", "late"}},
      {"a timer between posts", {{0, "a"}, {0.15, "timer"}, {0, "b"}}, {"a", "b", "timer"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Journal journal;  // outlives the executor, whose destruction joins its thread
    AudioControl control;
    for (const auto& [seconds, entry] : c.posts) {
      auto task = [&journal, entry] { journal.note(entry); };
      if (seconds > 0) control.postAfter(seconds, task);
      else control.post(task);
    }
    EXPECT_EQ(journal.await(c.order.size()), c.order);
  }
}

// Shutdown while a task runs: the task finishes, what was posted after it and a pending timer
// never run, and posts after the shutdown are dropped.
TEST(AudioControl, ShutdownLetsTheRunningTaskFinishAndDropsTheRest) {
  Journal journal;
  Gate inside, release;
  AudioControl control;
  control.post([&] {
    inside.open();
    release.pass();
    journal.note("running");
  });
  control.post([&] { journal.note("queued"); });
  control.postAfter(0.05, [&] { journal.note("timer"); });
  inside.pass();
  std::thread opener([&] {
    std::this_thread::sleep_for(50ms);
    release.open();
  });
  control.shutdown(10.0);
  opener.join();
  EXPECT_TRUE(control.stopping());
  control.post([&] { journal.note("after"); });
  // The thread was joined: nothing can run any more.
  EXPECT_EQ(journal.await(1), std::vector<std::string>{"running"});
}

// A task that holds the thread past the grace does not hold the caller: shutdown returns, and
// the task, once released, still finishes safely (its executor is gone by then).
TEST(AudioControl, ShutdownReturnsAfterItsGraceWhenATaskHoldsTheThread) {
  // Shared with the task, which outlives the executor and may outlive the test's locals.
  auto journal = std::make_shared<Journal>();
  auto inside = std::make_shared<Gate>();
  auto release = std::make_shared<Gate>();
  {
    AudioControl control;
    control.post([inside, journal, release] {
      inside->open();
      release->pass();
      journal->note("released");
    });
    inside->pass();
    control.shutdown(0.1);  // were it to wait for the task, the gate below would never open
  }
  release->open();
  EXPECT_EQ(journal->await(1), std::vector<std::string>{"released"});
}

// The program quits while a play's output open waits on a server that takes the connection and
// never answers: the process ends within a second of exit() (the control thread's wait is cut
// short and the thread joined), with a clean exit status (the sanitizers' run fails it on a fault).
TEST(AudioControl, AQuitWhileAnOpenWaitsOnASilentServerEndsWithinASecond) {
  testsupport::TempDir dir;
  mediafixtures::writeSineWav(dir / "tone.wav", 1.0, 8000);
  const std::string silentPath = (dir / "silent").string();
  const int silent = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", silentPath.c_str());
  ASSERT_TRUE(silent >= 0 && bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
              listen(silent, 16) == 0);
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(ready[0]);
    setenv("MURMELIO_AUDIO", "pulse", 1);
    setenv("PULSE_SERVER", ("unix:" + silentPath).c_str(), 1);
    RunLoop::main().resetForTesting(false);
    auto player = AVAudioPlayer::initWithContentsOfURL((dir / "tone.wav").string());
    if (!player || !player->play()) _exit(4);
    std::this_thread::sleep_for(300ms);  // the open waits on the server by now
    const char quitting = 'q';
    if (write(ready[1], &quitting, 1) != 1) _exit(5);
    std::exit(0);  // the exit handlers and static objects run, as at a quit
  }
  close(ready[1]);
  char quitting = 0;
  const bool asked = read(ready[0], &quitting, 1) == 1;
  const auto from = std::chrono::steady_clock::now();
  int status = 0;
  waitpid(child, &status, 0);
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
  close(ready[0]);
  close(silent);
  ASSERT_TRUE(asked) << "the child did not get to its quit (status " << status << ")";
  std::printf("[ figures  ] the process ended %.3f s after exit()\n", took);
  // Under the sanitizers the exit also runs the leak check of the whole process (tenths of a second
  // here): the bound there still tells a quit cut short from one held for the open's 5 s budget.
  const double bound = testsupport::kSanitized ? 3.0 : 1.0;
  EXPECT_LT(took, bound) << "the quit waited on the server";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

}  // namespace
