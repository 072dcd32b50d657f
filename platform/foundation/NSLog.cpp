/*
 * Sends every log line to stderr and to each NSLogCapture in a global registry. A capture adds
 * itself in its constructor and removes itself in its destructor, both under the registry mutex.
 * NSLogLine holds that same mutex while it appends, so a capture cannot be destroyed halfway
 * through receiving a line.
 */
#include "platform/foundation/NSLog.h"

#include <algorithm>
#include <cstdio>

namespace {
std::mutex& registryMutex() {
  static std::mutex m;
  return m;
}
std::vector<NSLogCapture*>& captures() {
  static auto& list = *new std::vector<NSLogCapture*>;  // never destroyed: threads log until the end
  return list;
}
}  // namespace

void NSLogLine(std::string_view line) {
  std::string text(line);
  // One log entry is one line: embedded line breaks would let outside text forge entries.
  std::replace(text.begin(), text.end(), '\n', ' ');
  bool mute = false;
  {
    std::lock_guard lock(registryMutex());
    for (NSLogCapture* c : captures()) {
      c->append(text);
      // A single muting capture silences stderr even when other live captures do not mute.
      mute = mute || c->mute_;
    }
    // Writing inside the registry lock keeps the stderr order the same as the order the captures
    // received the lines.
    if (!mute) {
      std::fprintf(stderr, "murmelio: %s\n", text.c_str());
      std::fflush(stderr);
    }
  }
}

NSLogCapture::NSLogCapture(bool muteStderr) : mute_(muteStderr) {
  std::lock_guard lock(registryMutex());
  captures().push_back(this);
}

NSLogCapture::~NSLogCapture() {
  std::lock_guard lock(registryMutex());
  auto& list = captures();
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

void NSLogCapture::append(std::string_view line) {
  std::lock_guard lock(mutex_);
  lines_.emplace_back(line);
}

std::vector<std::string> NSLogCapture::lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

size_t NSLogCapture::count(std::string_view containing) const {
  std::lock_guard lock(mutex_);
  return static_cast<size_t>(std::count_if(lines_.begin(), lines_.end(), [&](const std::string& l) {
    return l.find(containing) != std::string::npos;
  }));
}

std::vector<std::string> NSLogCapture::linesExcept(std::string_view prefix) const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> kept;
  for (const std::string& l : lines_)
    if (l.compare(0, prefix.size(), prefix) != 0) kept.push_back(l);
  return kept;
}

void NSLogCapture::clear() {
  std::lock_guard lock(mutex_);
  lines_.clear();
}
