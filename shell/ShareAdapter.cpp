/*
 * Routes a share to one of three presenters installed from outside: show() picks the activity
 * sheet, the open-in menu or the options menu from the recordings and texts that were set. The two
 * menus keep their interaction controller in the shared instance until a dismissal callback clears
 * it. Free memory comes from a replaceable source, by default parsed from /proc/meminfo by
 * memAvailableFrom.
 */
#include "shell/ShareAdapter.h"

#include <fstream>
#include <iterator>
#include <sstream>

ShareAdapter& ShareAdapter::shared() {
  static ShareAdapter* adapter = new ShareAdapter();  // kept for the life of the process
  return *adapter;
}

ShareAdapter::ShareAdapter() {
  freeMemory_ = [] {
    std::ifstream in("/proc/meminfo");
    return memAvailableFrom(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
  };
}

// Uses the first line that starts with "MemAvailable:" and skips those 13 characters, so
// "MemAvailable:   2048 kB" gives 2048 × 1024 = 2097152 bytes; no such line, a non-number or a
// unit other than kB gives nullopt.
std::optional<uint64_t> ShareAdapter::memAvailableFrom(const std::string& meminfo) {
  std::istringstream lines(meminfo);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("MemAvailable:", 0) != 0) continue;
    std::istringstream fields(line.substr(13));
    uint64_t kib = 0;
    std::string unit;
    if (!(fields >> kib >> unit) || unit != "kB") return std::nullopt;
    return kib * 1024;
  }
  return std::nullopt;
}

void ShareAdapter::setTextItems(std::vector<std::string> texts) {
  textItems_ = std::move(texts);
  items_.clear();
}

void ShareAdapter::show() {
  if (items_.size() >= 2) {
    std::vector<ActivityItem> files;
    for (const auto& item : items_) files.push_back({item->fullPath(), true});
    activity(files);
  } else if (items_.size() == 1) {
    const auto& item = items_.front();
    const uint64_t free = freeMemory_ ? freeMemory_().value_or(0) : 0;
    const uint64_t size = item->size();
    // The first test keeps 2 * size from overflowing. With 100 MB free and a 60 MB file, 100 <
    // 120, so the open-in menu shows; an unknown free amount counts as 0, so only a zero-byte file
    // then reaches the options menu.
    const bool enough = size <= UINT64_MAX / 2 && free >= 2 * size;
    if (enough)
      openOptions(item->fullPath());
    else
      openIn(item->fullPath());
  } else if (!textItems_.empty()) {
    std::vector<ActivityItem> texts;
    for (const auto& text : textItems_) texts.push_back({text, false});
    activity(texts);
  }
}

void ShareAdapter::activity(const std::vector<ActivityItem>& items) {
  if (presenters_.activity) presenters_.activity(items, sourceView_.lock(), sourceRect_);
}

void ShareAdapter::openIn(const std::string& fileURL) {
  documentInteractionController_ = std::make_shared<UIDocumentInteractionController>(UIDocumentInteractionController{fileURL});
  // The source view is held weakly; once it is gone no menu is shown, though the controller is
  // still replaced.
  auto view = sourceView_.lock();
  if (view && presenters_.openInMenu) presenters_.openInMenu(*documentInteractionController_, view, sourceRect_);
}

void ShareAdapter::openOptions(const std::string& fileURL) {
  documentInteractionController_ = std::make_shared<UIDocumentInteractionController>(UIDocumentInteractionController{fileURL});
  auto view = sourceView_.lock();
  if (view && presenters_.optionsMenu) presenters_.optionsMenu(*documentInteractionController_, view, sourceRect_);
}
