#include "app/HeadlessHost.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cstring>

#include "audio/Editor.h"
#include "audio/ID3Tags.h"
#include "platform/foundation/MurmelioPaths.h"
#include "platform/foundation/NSLog.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/ProcessEnd.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/MprisPublisher.h"
#include "platform/services/DesktopTextScale.h"
#include "platform/uikit/UIApplication.h"
#include "shell/AppDelegate.h"

HeadlessHost::~HeadlessHost() { stopSignalWatcher(); }

int HeadlessHost::run(HostFrontEnd* frontEnd) {
  RunLoop& loop = RunLoop::main();
  frontEnd_ = frontEnd;
  if (!startSignalWatcher()) return 1;
  std::string error;
  if (!MurmelioPaths::createStandardDirectories(&error)) {
    NSLog("Could not create the data folders: %@", error);
    stopSignalWatcher();
    return 1;
  }
  if (size_t stale = MurmelioPaths::removeStaleTemporaryFiles())
    NSLog("Removed %@ temporary files left by interrupted saves", std::to_string(stale));
  // An edit job ended with the process leaves its intermediate files, which can be as large as its
  // source; no job runs yet.
  Editor::clearFiles();
  NSLog("Murmelio is running; data folder %@", MurmelioPaths::homeDirectory());
  // The library reads and writes markers through the audio engine's tag reader.
  ID3Tags::installAsCommentTags();
  // The desktop's media controls, when a session bus exists (its thread inherits the signal mask).
  auto mpris = MprisPublisher::create();
  mpris->start();
  // The desktop's text size, read from the settings portal and followed while the application runs.
  auto textScale = DesktopTextScale::create([](double factor) {
    UIApplication::shared().setPreferredContentSizeCategory(UIContentSizeCategoryForTextScale(factor));
  });
  textScale->start();
  if (frontEnd && !frontEnd->start()) {
    textScale->stop();
    mpris->stop();
    stopSignalWatcher();
    return 1;
  }
  // Without a window the application runs all the same (its window is never drawn).
  if (!frontEnd) {
    auto delegate = std::make_shared<AppDelegate>();
    UIApplication::shared().setDelegate(delegate);
    UIApplication::shared().launch();
  }
  if (frontEnd)
    frontEnd->runLoop();
  else
    loop.run();
  // Work that the termination handlers queued still runs before the process ends.
  loop.runUntilIdle();
  if (frontEnd) frontEnd->finish();
  textScale->stop();
  mpris->stop();
  NSUserDefaults::standardUserDefaults().synchronize();
  stopSignalWatcher();
  return 0;
}

bool HeadlessHost::startSignalWatcher() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  if (inspect_) sigaddset(&set, SIGUSR1);
  if (pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0) {
    NSLog("Could not block termination signals");
    return false;
  }
  signalFd_ = signalfd(-1, &set, SFD_CLOEXEC);
  wakeFd_ = eventfd(0, EFD_CLOEXEC);
  if (signalFd_ < 0 || wakeFd_ < 0) {
    NSLog("Could not watch termination signals: %@", strerror(errno));
    stopSignalWatcher();
    return false;
  }
  watcher_ = std::thread([this] {
    pollfd fds[2] = {{signalFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    for (;;) {
      if (poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[1].revents) return;
      if (fds[0].revents & POLLIN) {
        // The ending is marked while the signal still waits to be taken, so nothing that asks
        // ProcessEnd::ending() meanwhile finds the process not ending.
        if (ProcessEnd::ending()) ProcessEnd::markEnding();
        signalfd_siginfo info{};
        if (read(signalFd_, &info, sizeof info) != sizeof info) continue;
        const int signal = static_cast<int>(info.ssi_signo);
        if (signal == SIGUSR1) {
          RunLoop::main().async([this] { inspect_(); });
          continue;
        }
        // The host outlives the loop: run() joins this thread before returning.
        RunLoop::main().async([this, signal] { terminate(signal); });
        return;
      }
    }
  });
  return true;
}

void HeadlessHost::stopSignalWatcher() {
  if (wakeFd_ >= 0) {
    uint64_t one = 1;
    (void)!write(wakeFd_, &one, sizeof one);
  }
  if (watcher_.joinable()) watcher_.join();
  if (signalFd_ >= 0) close(signalFd_);
  if (wakeFd_ >= 0) close(wakeFd_);
  signalFd_ = wakeFd_ = -1;
}

void HeadlessHost::terminate(int signal) {
  const char* name = sigabbrev_np(signal);
  NSLog("Murmelio is ending on %@", name ? "SIG" + std::string(name) : std::to_string(signal));
  ProcessEnd::markEnding();
  if (frontEnd_)
    frontEnd_->terminate();
  else
    UIApplication::shared().terminate();
  RunLoop::main().stop();
}
