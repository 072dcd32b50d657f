/*
 * Implements the process-wide application object. The lifecycle drive calls move state_, and each
 * calls the delegate before posting the matching notification through the default center. openURL
 * sends settings addresses to openSettings and refuses other schemes than http, https, mailto and
 * file. It hands the rest to the test opener or to an external program spawned without a shell.
 * The wait for that program runs on a detached thread, and every answer is queued to the main
 * queue, so callers never hear it inline.
 */
#include "platform/uikit/UIApplication.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <system_error>
#include <thread>

#include "platform/foundation/NSLog.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/RunLoop.h"

// Only type_ is set, so templateImageName() stays empty; the other factory leaves type() as
// nullopt.
std::shared_ptr<UIApplicationShortcutIcon> UIApplicationShortcutIcon::iconWithType(Type type) {
  auto icon = std::make_shared<UIApplicationShortcutIcon>();
  icon->type_ = type;
  return icon;
}

std::shared_ptr<UIApplicationShortcutIcon> UIApplicationShortcutIcon::iconWithTemplateImageName(const std::string& name) {
  auto icon = std::make_shared<UIApplicationShortcutIcon>();
  icon->templateImageName_ = name;
  return icon;
}

UIApplication& UIApplication::shared() {
  // Built on first use; the constructor is private, so this is the one instance, and
  // resetForTesting assigns a fresh object into it.
  static UIApplication app;
  return app;
}

void UIApplication::post(const std::string& name) { NSNotificationCenter::defaultCenter().postNotificationName(name); }

extern char** environ;

namespace {

// The schemes handed to the desktop.
bool handedOverScheme(const std::string& url) {
  auto colon = url.find(':');
  if (colon == std::string::npos || colon == 0) return false;
  std::string scheme = url.substr(0, colon);
  std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return char(tolower(c)); });
  return scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "file";
}

// Waits until the child ends or `timeout` seconds pass; kills it then. Answers the wait status, or
// nullopt when it had to be killed.
std::optional<int> waitForChild(pid_t pid, double timeout) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout);
  // A pidfd becomes readable when the child exits, which allows a poll with a timeout; it is -1
  // where unsupported, and the waitpid loop below is used instead.
  int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  bool ended = false;
  if (pidfd >= 0) {
    for (;;) {
      // The time left is recomputed on each EINTR retry so the wait never passes the deadline; a
      // negative remainder is clamped to 0, making poll return at once.
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd p{pidfd, POLLIN, 0};
      int n = poll(&p, 1, static_cast<int>(std::max<int64_t>(0, left.count())));
      if (n < 0 && errno == EINTR) continue;
      // Zero (timeout) and any other error both count as not ended, which leads to SIGKILL below.
      ended = n > 0;
      break;
    }
    close(pidfd);
  } else {
    // Kernels without pidfd: look again every 20 ms.
    for (;;) {
      int status = 0;
      pid_t r = waitpid(pid, &status, WNOHANG);
      if (r == pid) return status;
      if (r < 0 && errno != EINTR) return std::nullopt;  // not our child any more: nothing to kill
      if (std::chrono::steady_clock::now() >= deadline) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  if (!ended) kill(pid, SIGKILL);
  // The child is reaped in every case, exited or killed, so no zombie is left behind.
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!ended) return std::nullopt;
  return status;
}

// Starts `program url` without a shell, with default signal handling (the caller may block some).
bool spawnOpener(const std::string& program, const std::string& url, pid_t& pid, std::string& reason) {
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  // The signal mask and ignored dispositions are inherited across exec; the child gets an empty
  // mask and default actions for these four.
  for (int sig : {SIGTERM, SIGINT, SIGPIPE, SIGCHLD}) sigaddset(&defaults, sig);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  // argv needs writable char*; these copies outlive the posix_spawnp call, which searches PATH for
  // the program.
  std::string programArg = program, urlArg = url;
  char* argv[] = {programArg.data(), urlArg.data(), nullptr};
  int err = posix_spawnp(&pid, program.c_str(), nullptr, &attributes, argv, environ);
  posix_spawnattr_destroy(&attributes);
  // posix_spawnp returns the error number instead of setting errno.
  if (err != 0) reason = strerror(err);
  return err == 0;
}

bool isSettingsURL(const std::string& url) {
  // rfind at position 0 is a prefix test: "app-settings:sound" matches.
  return url.rfind(UIApplicationOpenSettingsURLString, 0) == 0;
}

bool onPath(const std::string& program) {
  // PATH="/usr/bin:/bin" checks "/usr/bin/x" and then "/bin/x"; empty entries such as the middle
  // one in "a::b" are skipped.
  if (program.find('/') != std::string::npos) return access(program.c_str(), X_OK) == 0;
  const char* path = getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  for (size_t from = 0; from <= dirs.size();) {
    size_t colon = dirs.find(':', from);
    std::string dir = dirs.substr(from, colon == std::string::npos ? std::string::npos : colon - from);
    if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0) return true;
    if (colon == std::string::npos) break;
    from = colon + 1;
  }
  return false;
}

// The desktop's settings program for `page` and its one argument, or nullopt when none is installed.
std::optional<std::pair<std::string, std::string>> settingsProgram(const std::string& page) {
  const char* configured = getenv("MURMELIO_SETTINGS_OPENER");
  if (configured && *configured) {
    if (std::string(configured) == "none") return std::nullopt;
    return std::make_pair(std::string(configured), page);
  }
  // For "display" the control center or system settings get "display" and pavucontrol is skipped;
  // for "sound" the system settings get "kcm_pulseaudio".
  const bool sound = page == "sound";
  const std::pair<std::string, std::string> candidates[] = {
      {"gnome-control-center", page},
      {"systemsettings", sound ? "kcm_pulseaudio" : page},
      {"pavucontrol", "--tab=4"},  // its input devices
  };
  for (const auto& candidate : candidates) {
    if (!sound && candidate.first == "pavucontrol") continue;
    if (onPath(candidate.first)) return candidate;
  }
  return std::nullopt;
}

}  // namespace

void UIApplication::openURL(const std::string& url, const UIApplicationOpenURLOptions&,
                            std::function<void(bool)> completionHandler) {
  // Recorded before any check, so refused and settings URLs appear too.
  openedURLs_.push_back(url);
  // Even refusals decided right here are queued, so the caller is never called back inline; a null
  // handler means nothing is queued.
  auto answer = [completionHandler](bool opened) {
    if (completionHandler) dispatch_async_main([completionHandler, opened] { completionHandler(opened); });
  };
  if (isSettingsURL(url)) return openSettings(url, std::move(completionHandler));
  if (!handedOverScheme(url)) {
    NSLog("UIApplication: not opening %@ (only http, https, mailto and file addresses are handed over)", url);
    return answer(false);
  }
  // The test opener runs synchronously on the calling thread; only its answer is queued.
  if (urlOpener_) return answer(urlOpener_(url));
  const char* configured = getenv("MURMELIO_URL_OPENER");
  const std::string program = configured && *configured ? configured : "xdg-open";
  if (program == "none") {
    NSLog("UIApplication: not opening %@ (MURMELIO_URL_OPENER is none)", url);
    return answer(false);
  }
  pid_t pid = -1;
  std::string reason;
  if (!spawnOpener(program, url, pid, reason)) {
    NSLog("UIApplication: cannot start %@ to open %@: %@", program, url, reason);
    return answer(false);
  }
  // Copied now, so a later setURLOpenerTimeout does not change this wait.
  const double timeout = urlOpenerTimeout_;
  // The thread only waits for the child and queues the answer; the completion moves on to the
  // main queue, so it is never released on this thread.
  auto wait = [pid, timeout, program, url, completion = std::move(completionHandler)]() mutable {
    std::optional<int> status = waitForChild(pid, timeout);
    bool opened = status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
    // A signal death is logged as 128 plus the signal: SIGKILL (9) logs 137.
    if (!status)
      NSLog("UIApplication: %@ did not finish opening %@ in time", program, url);
    else if (!opened)
      NSLog("UIApplication: %@ could not open %@ (status %@)", program, url,
            std::to_string(WIFEXITED(*status) ? WEXITSTATUS(*status) : 128 + WTERMSIG(*status)));
    dispatch_async_main([completion = std::move(completion), opened] {
      if (completion) completion(opened);
    });
  };
  try {
    // The detached thread owns the lambda and ends once the answer is queued.
    std::thread(std::move(wait)).detach();
  } catch (const std::system_error& e) {
    NSLog("UIApplication: cannot wait for %@: %@", program, std::string(e.what()));
    // Without a waiting thread the child is killed and reaped here, and false is answered.
    kill(pid, SIGKILL);
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    answer(false);
  }
}

void UIApplication::openSettings(const std::string& url, std::function<void(bool)> completionHandler) {
  auto answer = [completionHandler](bool opened) {
    if (completionHandler) dispatch_async_main([completionHandler, opened] { completionHandler(opened); });
  };
  if (urlOpener_) return answer(urlOpener_(url));
  // The page is everything after the prefix: "app-settings:sound" gives "sound".
  const auto program = settingsProgram(url.substr(UIApplicationOpenSettingsURLString.size()));
  if (!program) {
    NSLog("UIApplication: no settings program of the desktop is installed to open %@", url);
    return answer(false);
  }
  pid_t pid = -1;
  std::string reason;
  if (!spawnOpener(program->first, program->second, pid, reason)) {
    NSLog("UIApplication: cannot start %@ to open %@: %@", program->first, url, reason);
    return answer(false);
  }
  // A settings program usually stays open: running after the grace time counts as opened. The
  // thread then stays to collect it when it ends.
  const double grace = std::min(2.0, urlOpenerTimeout_);
  auto wait = [pid, grace, name = program->first, url, completion = std::move(completionHandler)]() mutable {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(grace);
    int status = 0;
    bool ended = false;
    for (;;) {
      pid_t r = waitpid(pid, &status, WNOHANG);
      if (r == pid) {
        ended = true;
        break;
      }
      // A waitpid error other than EINTR ends the loop with ended false, which counts as opened.
      if (r < 0 && errno != EINTR) break;
      if (std::chrono::steady_clock::now() >= deadline) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Still running after the grace counts as opened; a program that ended counts only with exit
    // status 0.
    const bool opened = !ended || (WIFEXITED(status) && WEXITSTATUS(status) == 0);
    if (!opened) NSLog("UIApplication: %@ could not open %@", name, url);
    dispatch_async_main([completion = std::move(completion), opened] {
      if (completion) completion(opened);
    });
    // After answering, the thread blocks until the program exits on its own; it is never killed.
    if (!ended)
      while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
  };
  try {
    std::thread(std::move(wait)).detach();
  } catch (const std::system_error& e) {
    NSLog("UIApplication: cannot wait for %@: %@", program->first, std::string(e.what()));
    answer(true);  // it started; nobody collects it
  }
}

bool UIApplication::canOpenURL(const std::string& url) const {
  // Settings addresses depend on an installed program or the test opener; other URLs are judged by
  // scheme only, not by whether an opener exists or MURMELIO_URL_OPENER is none.
  if (isSettingsURL(url)) return urlOpener_ || settingsProgram(url.substr(UIApplicationOpenSettingsURLString.size()));
  return handedOverScheme(url);
}

bool UIApplication::launch(const UIApplicationLaunchOptions& options) {
  // State is set to Inactive first, so becomeActive always runs and posts, even when launch is
  // called while active, and even when the delegate answers false.
  state_ = UIApplicationState::Inactive;
  bool ok = true;
  // The local copy keeps the delegate alive if a callback calls setDelegate.
  if (auto d = delegate_) ok = d->didFinishLaunchingWithOptions(*this, options);
  becomeActive();
  return ok;
}

void UIApplication::becomeActive() {
  // The guard makes repeated calls no-ops: two becomeActive calls post one notification.
  if (state_ == UIApplicationState::Active) return;
  state_ = UIApplicationState::Active;
  if (auto d = delegate_) d->applicationDidBecomeActive(*this);
  post(UIApplicationDidBecomeActiveNotification);
}

void UIApplication::resignActive() {
  if (state_ != UIApplicationState::Active) return;
  state_ = UIApplicationState::Inactive;
  if (auto d = delegate_) d->applicationWillResignActive(*this);
  post(UIApplicationWillResignActiveNotification);
}

void UIApplication::enterBackground() {
  if (state_ == UIApplicationState::Background) return;
  // From Active, observers see WillResignActive before DidEnterBackground; from Inactive this does
  // nothing.
  resignActive();
  state_ = UIApplicationState::Background;
  if (auto d = delegate_) d->applicationDidEnterBackground(*this);
  post(UIApplicationDidEnterBackgroundNotification);
}

void UIApplication::enterForeground() {
  if (state_ != UIApplicationState::Background) return;
  // The delegate and the observers run while the state is still Background.
  if (auto d = delegate_) d->applicationWillEnterForeground(*this);
  post(UIApplicationWillEnterForegroundNotification);
  state_ = UIApplicationState::Inactive;
  becomeActive();
}

void UIApplication::terminate() {
  // No state change happens here.
  if (auto d = delegate_) d->applicationWillTerminate(*this);
  post(UIApplicationWillTerminateNotification);
}

bool UIApplication::deliverOpenURL(const std::string& url, const UIApplicationOpenURLOptions& options) {
  auto d = delegate_;
  // Without a delegate the request is refused.
  return d && d->openURL(*this, url, options);
}

void UIApplication::deliverShortcutItem(const UIApplicationShortcutItem& item, std::function<void(bool)> completion) {
  // Without a delegate the completion gets false synchronously, not through the main queue.
  if (auto d = delegate_)
    d->performActionForShortcutItem(*this, item, std::move(completion));
  else if (completion)
    completion(false);
}

bool UIApplication::deliverRemoteControlEvent(int subtype) {
  if (!receivingRemoteControl_ || !delegate_) return false;
  delegate_->remoteControlReceivedWithEvent(*this, subtype);
  return true;
}

std::string UIContentSizeCategoryForTextScale(double factor) {
  struct Category {
    const char* name;
    double bodySize;
  };
  static constexpr Category kCategories[] = {
      {"UICTContentSizeCategoryXS", 14},   {"UICTContentSizeCategoryS", 15},
      {"UICTContentSizeCategoryM", 16},    {"UICTContentSizeCategoryL", 17},
      {"UICTContentSizeCategoryXL", 19},   {"UICTContentSizeCategoryXXL", 21},
      {"UICTContentSizeCategoryXXXL", 23}, {"UICTContentSizeCategoryAccessibilityM", 28},
      {"UICTContentSizeCategoryAccessibilityL", 33}, {"UICTContentSizeCategoryAccessibilityXL", 40},
      {"UICTContentSizeCategoryAccessibilityXXL", 47}, {"UICTContentSizeCategoryAccessibilityXXXL", 53},
  };
  // NaN fails factor > 0 and infinity fails isfinite, so both, like zero and negatives, give
  // Large.
  if (!(factor > 0) || !std::isfinite(factor)) return UIContentSizeCategoryLarge;
  // Large's body size is 17: a factor of 1.15 wants 19.55, and XL (19, off by 0.55) beats XXL (21,
  // off by 1.45).
  const double wanted = 17 * factor;
  const Category* best = &kCategories[0];
  for (const auto& c : kCategories)
    if (std::abs(c.bodySize - wanted) < std::abs(best->bodySize - wanted)) best = &c;  // ties keep the smaller
  return best->name;
}

void UIApplication::setPreferredContentSizeCategory(const std::string& category) {
  if (category == contentSizeCategory_) return;
  contentSizeCategory_ = category;
  std::map<std::string, std::any> info{{UIContentSizeCategoryNewValueKey, std::any(category)}};
  NSNotificationCenter::defaultCenter().postNotificationName(UIContentSizeCategoryDidChangeNotification, nullptr, info);
}

void UIApplication::registerUserNotificationSettings(const UIUserNotificationSettings& settings) {
  notificationSettings_ = settings;
  // The delegate is looked up when the block runs, so a delegate set after this call is told.
  RunLoop::main().async([settings] {
    auto& app = UIApplication::shared();
    if (auto d = app.delegate_) d->didRegisterUserNotificationSettings(app, settings);
  });
}

// Every field returns to its default, including the delegate, the test opener and the timeout of
// 10; threads already waiting still queue their completions.
void UIApplication::resetForTesting() { *this = UIApplication(); }
