#pragma once
// One remote command (play, pause, next track, a new position, ...): handlers added with
// addTarget run in the order they were added when the command arrives while it is enabled.
//
// Threads: add/remove and enable from the main thread; send() on the main thread (commands from
// outside the process are handed to the main queue first). isEnabled() may be read from any thread
// (the session-bus thread answers the desktop's "can play" questions from it); a change of the
// enabled state posts MPRemoteCommandEnabledDidChangeNotification with no object.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

enum class MPRemoteCommandHandlerStatus { Success, NoSuchContent, NoActionableNowPlayingItem, CommandFailed };

class MPRemoteCommand;

inline const std::string MPRemoteCommandEnabledDidChangeNotification = "MPRemoteCommandEnabledDidChangeNotification";

struct MPRemoteCommandEvent {
  MPRemoteCommand* command = nullptr;
  double positionTime = 0;  // changePlaybackPositionCommand: the new position in seconds
};

// The registration addTarget returns; pass it to removeTarget.
class MPRemoteCommandTarget {
 public:
  explicit MPRemoteCommandTarget(std::function<MPRemoteCommandHandlerStatus(const MPRemoteCommandEvent&)> handler)
      : handler(std::move(handler)) {}
  const std::function<MPRemoteCommandHandlerStatus(const MPRemoteCommandEvent&)> handler;
};
using MPRemoteCommandTargetRef = std::shared_ptr<MPRemoteCommandTarget>;

class MPRemoteCommand {
 public:
  explicit MPRemoteCommand(std::string name) : name_(std::move(name)) {}
  const std::string& name() const { return name_; }

  bool isEnabled() const { return enabled_.load(); }
  void setEnabled(bool enabled);

  MPRemoteCommandTargetRef addTarget(std::function<MPRemoteCommandHandlerStatus(const MPRemoteCommandEvent&)> handler);
  // Null removes every target.
  void removeTarget(const MPRemoteCommandTargetRef& target);
  size_t targetCount() const { return targets_.size(); }

  // Delivers the command: CommandFailed when it is disabled, NoSuchContent without targets,
  // else the first status that is not Success (or Success).
  MPRemoteCommandHandlerStatus send(double positionTime = 0);

 private:
  std::string name_;
  std::atomic<bool> enabled_{false};
  std::vector<MPRemoteCommandTargetRef> targets_;
};
