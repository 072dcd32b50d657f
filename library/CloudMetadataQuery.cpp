/*
 * Watches a folder tree with inotify on a thread of its own and turns the raw events into added,
 * changed and removed paths. startQuery opens an inotify descriptor and an eventfd, watches every
 * folder while recording each entry in known_, then starts run() and queues the gathering
 * callback. run() polls both descriptors; readEvents turns events into touched paths and adds or
 * drops watches as folders arrive or leave; flush compares those paths with known_. The eventfd
 * exists only to wake poll, for stopQuery and enableUpdates. Callbacks go through the main queue
 * with a weak pointer, so a destroyed or stopped query gets none.
 */
#include "library/CloudMetadataQuery.h"

#include <errno.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>

#include "platform/foundation/NSLog.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/uikit/UIApplication.h"

namespace fs = std::filesystem;

namespace {

// A gathering ends when the folder has been quiet this long ...
constexpr int kQuietMilliseconds = 100;
// ... or, under a steady stream of events, after this long.
constexpr auto kMaxGathering = std::chrono::milliseconds(1000);

// IN_ONLYDIR makes a watch fail when the path is no longer a folder. The self events carry no
// name, so readEvents skips them; only the IN_IGNORED that inotify sends afterwards is acted on.
constexpr uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_MOVED_FROM |
                                IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

// stat follows symbolic links, so a link whose target is gone counts as missing and is reported as
// removed.
bool existsFollowingLinks(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

// startQuery and flush use weak_from_this, which is empty unless the query is owned by a
// shared_ptr.
std::shared_ptr<CloudMetadataQuery> CloudMetadataQuery::create(std::string folder) {
  return std::make_shared<CloudMetadataQuery>(std::move(folder));
}

// Joining here means run() never touches a freed query.
CloudMetadataQuery::~CloudMetadataQuery() { stopQuery(); }

bool CloudMetadataQuery::startQuery(GatherBlock didFinishGathering, UpdateBlock didUpdate) {
  // A second start keeps the running watcher and its first pair of callbacks; the new ones are
  // dropped.
  if (started_) return true;
  inotifyFd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  // Either descriptor may have opened; stopQuery closes whichever did, and with no thread yet it
  // joins nothing.
  if (inotifyFd_ < 0 || wakeFd_ < 0) {
    NSLog("Cannot watch %@: %@", folder_, std::string(strerror(errno)));
    stopQuery();
    return false;
  }
  didFinishGathering_ = std::move(didFinishGathering);
  didUpdate_ = std::move(didUpdate);
  {
    std::lock_guard lock(mutex_);
    // The first scan fills known_ without touching anything, so the gathered state shows in
    // results() rather than as added entries.
    watchTree(folder_, false);
    // Empty means even the root could not be watched; subfolders that fail are only logged.
    if (watches_.empty()) {
      NSLog("Cannot watch %@", folder_);
      close(inotifyFd_);
      close(wakeFd_);
      inotifyFd_ = wakeFd_ = -1;
      return false;
    }
    touched_.clear();
  }
  started_ = true;
  stopping_ = false;
  // The thread starts only after the scan and the callbacks are in place.
  thread_ = std::thread([this] { run(); });
  std::weak_ptr<CloudMetadataQuery> weak = weak_from_this();
  // The watcher thread must not outlive the application's end.
  terminateObserver_ = NSNotificationCenter::defaultCenter().addObserverForName(
      UIApplicationWillTerminateNotification, [weak](const NSNotification&) {
        if (auto self = weak.lock()) self->stopQuery();
      });
  // Queued, so startQuery has returned before the gathering callback runs; the started_ check
  // drops it if stopQuery came first.
  dispatch_async_main([weak] {
    auto self = weak.lock();
    if (self && self->started_ && self->didFinishGathering_) self->didFinishGathering_();
  });
  return true;
}

void CloudMetadataQuery::stopQuery() {
  terminateObserver_.reset();
  if (thread_.joinable()) {
    // stopping_ is set before the wake, so run(), woken out of poll, sees it at its check right
    // after poll.
    stopping_ = true;
    wake();
    thread_.join();
  }
  started_ = false;
  // The descriptors close only after the join, so the thread never polls a closed descriptor.
  if (inotifyFd_ >= 0) close(inotifyFd_);
  if (wakeFd_ >= 0) close(wakeFd_);
  inotifyFd_ = wakeFd_ = -1;
}

// While false, run() keeps reading events but never flushes, so touched_ gathers every path of the
// pause into one later report.
void CloudMetadataQuery::disableUpdates() { updatesEnabled_ = false; }

void CloudMetadataQuery::enableUpdates() {
  updatesEnabled_ = true;
  // The wake makes poll return with only the eventfd ready, which run() counts as quiet, so the
  // held paths flush at once.
  wake();  // deliver what was held
}

std::vector<std::string> CloudMetadataQuery::results() const {
  std::lock_guard lock(mutex_);
  return {known_.begin(), known_.end()};
}

void CloudMetadataQuery::wake() {
  if (wakeFd_ < 0) return;
  uint64_t one = 1;
  // An eventfd counter only adds: several wakes before run() reads it collapse into one readable
  // event.
  [[maybe_unused]] auto n = write(wakeFd_, &one, sizeof one);
}

void CloudMetadataQuery::watchTree(const std::string& dir, bool touch) {
  // The watch is added before listing, so an entry created during the listing either appears in it
  // or raises an event.
  int wd = inotify_add_watch(inotifyFd_, dir.c_str(), kWatchMask);
  if (wd < 0) {
    NSLog("Cannot watch %@: %@", dir, std::string(strerror(errno)));
    return;
  }
  // inotify hands back the existing descriptor for a folder already watched, so a rescan
  // overwrites the entry instead of adding one.
  watches_[wd] = dir;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::string path = it->path().string();
    known_.insert(path);
    if (touch) touched_.insert(path);
    std::error_code sec;
    // is_directory follows links; the symlink test keeps linked folders recorded in known_ but
    // never watched or walked.
    if (it->is_directory(sec) && !it->is_symlink(sec)) watchTree(path, touch);
  }
  if (ec) NSLog("Cannot list %@: %@", dir, ec.message());
}

void CloudMetadataQuery::run() {
  using Clock = std::chrono::steady_clock;
  // A zero time point means no gathering is under way.
  Clock::time_point firstPending{};
  while (!stopping_) {
    bool pending;
    {
      std::lock_guard lock(mutex_);
      pending = !touched_.empty() || rescan_;
    }
    pollfd fds[2] = {{inotifyFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    // With work held, poll waits kQuietMilliseconds for more events; with none it sleeps until an
    // event or a wake.
    int r = poll(fds, 2, pending ? kQuietMilliseconds : -1);
    if (r < 0) {
      if (errno == EINTR) continue;
      NSLog("Watching %@ stopped: %@", folder_, std::string(strerror(errno)));
      return;
    }
    if (stopping_) return;
    if (fds[1].revents & POLLIN) {
      uint64_t count;
      // Reading resets the counter; without it poll would return at once forever.
      [[maybe_unused]] auto n = read(wakeFd_, &count, sizeof count);
    }
    if (fds[0].revents & POLLIN) {
      readEvents();
      if (firstPending == Clock::time_point{}) firstPending = Clock::now();
    }
    // Example: events at 0, 50 and 120 ms each restart the 100 ms wait, so the flush comes at
    // about 220 ms; with an event every 50 ms, tooLong forces one a little after 1000 ms.
    const bool quiet = r == 0 || (!(fds[0].revents & POLLIN) && (fds[1].revents & POLLIN));
    const bool tooLong = firstPending != Clock::time_point{} && Clock::now() - firstPending > kMaxGathering;
    if ((quiet || tooLong) && updatesEnabled_) {
      flush();
      firstPending = {};
    }
  }
}

void CloudMetadataQuery::readEvents() {
  // Aligned so the buffer can be read as inotify_event; a read returns whole events only.
  alignas(inotify_event) char buffer[16 * 1024];
  while (true) {
    ssize_t len = read(inotifyFd_, buffer, sizeof buffer);
    if (len <= 0) return;  // EAGAIN: drained
    std::lock_guard lock(mutex_);
    for (char* p = buffer; p < buffer + len;) {
      auto* event = reinterpret_cast<inotify_event*>(p);
      // The cursor moves on before the checks, so each continue lands on the next event.
      p += sizeof(inotify_event) + event->len;
      if (event->mask & IN_Q_OVERFLOW) {
        // Events were lost, so flush will rewalk the whole tree and recheck every known path.
        rescan_ = true;
        continue;
      }
      auto it = watches_.find(event->wd);
      // Events still queued for a watch removed by a move below are dropped.
      if (it == watches_.end()) continue;
      if (event->mask & IN_IGNORED) {
        watches_.erase(it);
        continue;
      }
      if (event->len == 0) continue;  // about the watched folder itself; its parent reports it
      std::string path = it->second + "/" + event->name;
      touched_.insert(path);
      // A new folder may have been filled before its watch existed: `mkdir -p a/b/c` may report
      // only a, and the walk touches a/b and a/b/c.
      if ((event->mask & IN_ISDIR) && (event->mask & (IN_CREATE | IN_MOVED_TO))) watchTree(path, true);
      if ((event->mask & IN_ISDIR) && (event->mask & IN_MOVED_FROM)) {
        // The folder now lives outside (or elsewhere); its watches must not speak for this path.
        const std::string prefix = path + "/";
        for (auto w = watches_.begin(); w != watches_.end();) {
          // Matching "path/" rather than "path" keeps a sibling such as "Music2" out when "Music"
          // moves.
          if (w->second == path || w->second.compare(0, prefix.size(), prefix) == 0) {
            inotify_rm_watch(inotifyFd_, w->first);
            w = watches_.erase(w);
          } else {
            ++w;
          }
        }
      }
    }
  }
}

void CloudMetadataQuery::flush() {
  CloudChangeReport report;
  {
    std::lock_guard lock(mutex_);
    // The moved-from set is left in an unspecified state; clear() makes it empty.
    std::set<std::string> candidates = std::move(touched_);
    touched_.clear();
    if (rescan_) {
      rescan_ = false;
      // Every known path is rechecked, and a fresh walk re-adds watches and touches whatever
      // exists now.
      candidates.insert(known_.begin(), known_.end());
      watchTree(folder_, true);
      candidates.insert(touched_.begin(), touched_.end());
      touched_.clear();
    }
    // A folder that went away takes everything known below it along.
    std::set<std::string> below;
    for (const auto& path : candidates) {
      if (existsFollowingLinks(path)) continue;
      const std::string prefix = path + "/";
      // Example: folder D/A is gone and known_ holds D/A/x and D/A/y; lower_bound("D/A/") walks
      // both, so they are reported removed with their folder.
      for (auto it = known_.lower_bound(prefix); it != known_.end() && it->compare(0, prefix.size(), prefix) == 0; ++it)
        below.insert(*it);
    }
    candidates.insert(below.begin(), below.end());
    // The set is sorted, so in each list a folder precedes the entries below it.
    for (const auto& path : candidates) {
      const bool exists = existsFollowingLinks(path);
      const bool known = known_.count(path) > 0;
      if (exists && !known) {
        report.added.push_back(path);
        known_.insert(path);
      } else if (exists) {
        report.changed.push_back(path);
      } else if (known) {
        report.removed.push_back(path);
        known_.erase(path);
      }
    }
  }
  if (report.empty()) return;
  std::weak_ptr<CloudMetadataQuery> weak = weak_from_this();
  dispatch_async_main([weak, report = std::move(report)] {
    auto self = weak.lock();
    // started_ drops a report queued before stopQuery.
    if (self && self->started_ && self->didUpdate_) self->didUpdate_(report);
  });
}
