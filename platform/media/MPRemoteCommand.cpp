/*
 * Handles enabling, target registration and delivery for one remote command. send() runs every
 * target's handler, even after a failure, and merges their statuses into one result.
 */
#include "platform/media/MPRemoteCommand.h"

#include <algorithm>

#include "platform/foundation/NSNotificationCenter.h"

void MPRemoteCommand::setEnabled(bool enabled) {
  // exchange returns the previous value, so the notification is posted only on a real change:
  // setEnabled(true) twice posts once.
  if (enabled_.exchange(enabled) != enabled)
    NSNotificationCenter::defaultCenter().postNotificationName(MPRemoteCommandEnabledDidChangeNotification);
}

MPRemoteCommandTargetRef MPRemoteCommand::addTarget(
    std::function<MPRemoteCommandHandlerStatus(const MPRemoteCommandEvent&)> handler) {
  auto target = std::make_shared<MPRemoteCommandTarget>(std::move(handler));
  targets_.push_back(target);
  return target;
}

void MPRemoteCommand::removeTarget(const MPRemoteCommandTargetRef& target) {
  if (!target) {
    // A null target means "all", which is how resetForTesting empties each command.
    targets_.clear();
    return;
  }
  // Targets are matched by pointer identity. A target that was never added, or was already
  // removed, leaves the list unchanged.
  targets_.erase(std::remove(targets_.begin(), targets_.end(), target), targets_.end());
}

MPRemoteCommandHandlerStatus MPRemoteCommand::send(double positionTime) {
  if (!enabled_) return MPRemoteCommandHandlerStatus::CommandFailed;
  if (targets_.empty()) return MPRemoteCommandHandlerStatus::NoSuchContent;
  MPRemoteCommandEvent event{this, positionTime};
  // A handler may remove targets: run over a copy.
  auto targets = targets_;
  MPRemoteCommandHandlerStatus result = MPRemoteCommandHandlerStatus::Success;
  for (const auto& target : targets) {
    // A target with an empty handler counts as CommandFailed instead of being skipped.
    auto status = target->handler ? target->handler(event) : MPRemoteCommandHandlerStatus::CommandFailed;
    // The first status other than Success is kept, and later handlers still run. For example,
    // Success, NoSuchContent, CommandFailed gives NoSuchContent.
    if (status != MPRemoteCommandHandlerStatus::Success && result == MPRemoteCommandHandlerStatus::Success) result = status;
  }
  return result;
}
