/*
 * Keeps observers in a vector under a mutex, each with an id taken from a counter; destroying a
 * token removes its observer by that id. Posting copies the matching blocks while holding the lock
 * and calls them without it. A block may therefore add, remove or post without deadlocking.
 * Delivery runs on the posting thread.
 */
#include "platform/foundation/NSNotificationCenter.h"

#include <algorithm>

NSNotificationCenter& NSNotificationCenter::defaultCenter() {
  static NSNotificationCenter* center = new NSNotificationCenter();  // outlives every token
  return *center;
}

std::shared_ptr<NSNotificationCenter::Token> NSNotificationCenter::addObserverForName(const std::string& name,
                                                                                      Block block,
                                                                                      const void* object) {
  std::lock_guard lock(mutex_);
  uint64_t id = nextId_++;
  // The block is shared so that the copy taken for a delivery still works if the observer is
  // removed while that delivery runs.
  observers_.push_back({id, name, object, std::make_shared<Block>(std::move(block))});
  return std::shared_ptr<Token>(new Token(this, id));
}

void NSNotificationCenter::postNotification(const NSNotification& notification) {
  std::vector<std::pair<uint64_t, std::shared_ptr<Block>>> targets;
  {
    std::lock_guard lock(mutex_);
    for (const Observer& o : observers_) {
      if (!o.name.empty() && o.name != notification.name) continue;
      // The object is matched by address only, never by value.
      if (o.object && o.object != notification.object.get()) continue;
      targets.emplace_back(o.id, o.block);
    }
  }
  for (auto& [id, block] : targets) {
    // An observer removed by an earlier one during this delivery is not called.
    bool live;
    {
      std::lock_guard lock(mutex_);
      // Liveness is checked again for each target. Observers added during this delivery are not in
      // targets, so they miss this post.
      live = std::any_of(observers_.begin(), observers_.end(), [id = id](const Observer& o) { return o.id == id; });
    }
    if (live) (*block)(notification);
  }
}

void NSNotificationCenter::postNotificationName(const std::string& name, std::shared_ptr<void> object,
                                                std::map<std::string, std::any> userInfo) {
  postNotification(NSNotification{name, std::move(object), std::move(userInfo)});
}

void NSNotificationCenter::remove(uint64_t id) {
  std::lock_guard lock(mutex_);
  observers_.erase(std::remove_if(observers_.begin(), observers_.end(), [id](const Observer& o) { return o.id == id; }),
                   observers_.end());
}

// center_ must still exist when the token dies; this holds for the leaked default center.
NSNotificationCenter::Token::~Token() { center_->remove(id_); }
