/*
 * Keeps the installed tag reader in one process-wide pointer under a mutex, for any thread.
 */
#include "library/CommentTags.h"

#include <mutex>

namespace {
std::mutex gMutex;
std::shared_ptr<CommentTags> gCurrent;
}  // namespace

std::shared_ptr<CommentTags> CommentTags::current() {
  std::lock_guard lock(gMutex);
  return gCurrent;
}

void CommentTags::setCurrent(std::shared_ptr<CommentTags> tags) {
  std::lock_guard lock(gMutex);
  gCurrent = std::move(tags);
}
