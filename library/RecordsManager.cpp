#include "library/RecordsManager.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string_view>

#include "library/CloudHelper.h"
#include "library/CloudMetadataQuery.h"
#include "library/Helper.h"
#include "library/LibraryFiles.h"
#include "library/LibraryMutex.h"
#include "library/SortByKey.h"
#include "library/StringEqualBugFixes.h"
#include "library/TakeRepairPass.h"
#include "platform/foundation/NSCalendar.h"
#include "platform/foundation/NSLog.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSThread.h"
#include "platform/foundation/PathComponents.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UnicodeText.h"

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

std::vector<std::string> split(const std::string& key, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    auto at = key.find(separator, start);
    parts.push_back(key.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) break;
    start = at + 1;
  }
  return parts;
}

// Newest first; a node without a readable date goes last. Stable, so equal dates keep their order.
void sortNewestFirst(std::vector<RecordItem::Ptr>& items) {
  sortByKeyDescending(items, [](const RecordItem::Ptr& item) {
    auto d = item->date();
    return d ? d->timeIntervalSince1970() : -1e300;
  });
}

}  // namespace

RecordsManager& RecordsManager::shared() {
  static RecordsManager* manager = new RecordsManager();  // lives until the process ends
  return *manager;
}

// --- Roots and names ---

std::string RecordsManager::localName() const { return Helper::shared().deviceName(); }

const std::vector<std::string>& RecordsManager::supportedFileTypes() {
  static const std::vector<std::string> types{"mp3", "m4a", "m4r", "aac", "caf", "aif", "aiff", "aifc",
                                              "mp4", "snd", "au",  "sd2", "wav", "mov", "amr"};
  return types;
}

bool RecordsManager::isSupportedFile(const std::string& name) {
  // The extension as PathComponents::pathExtension finds it, compared in ASCII lower case without
  // a copy: every listed file of a launch comes here.
  std::string_view path = name;
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const size_t slash = path.rfind('/');
  const size_t dot = path.rfind('.');
  if (dot == std::string_view::npos || dot <= (slash == std::string_view::npos ? 0 : slash + 1)) return false;
  const std::string_view ext = path.substr(dot + 1);
  if (ext.empty()) return false;
  const auto lowerEquals = [ext](const std::string& type) {
    if (type.size() != ext.size()) return false;
    for (size_t i = 0; i < ext.size(); ++i) {
      const char c = ext[i] >= 'A' && ext[i] <= 'Z' ? char(ext[i] - 'A' + 'a') : ext[i];
      if (c != type[i]) return false;
    }
    return true;
  };
  const auto& types = supportedFileTypes();
  return std::any_of(types.begin(), types.end(), lowerEquals);
}

RecordItem::Ptr RecordsManager::localRoot() {
  Lock lock(libraryMutex());
  if (!innerLocalRoot_) {
    const std::string folder = documentRoot();
    Helper::shared().createDirectoryAtPathIfNotExists(folder);
    auto root = RecordItem::initWithPath(folder);
    root->setCustomPath(localName());
    root->setCustomDisplayName(localName());
    innerLocalRoot_ = root;
  }
  return innerLocalRoot_;
}

RecordItem::Ptr RecordsManager::cloudRoot() {
  auto container = CloudHelper::shared().cloudContainer();
  Lock lock(libraryMutex());
  if (!container) return nullptr;
  if (!innerCloudRoot_) {
    auto root = RecordItem::initWithPath(*container);
    root->setCustomPath(cloudName());
    root->setCustomDisplayName(LibraryFiles::localizedString("iCloud Drive"));
    root->setInCloud(true);
    innerCloudRoot_ = root;
  }
  return innerCloudRoot_;
}

RecordItem::Ptr RecordsManager::remindersRoot() {
  Lock lock(libraryMutex());
  if (!innerRemindersRoot_) {
    const std::string folder = libraryRoot() + "/Sounds";
    Helper::shared().createDirectoryAtPathIfNotExists(folder);
    auto root = RecordItem::initWithPath(folder);
    root->setCustomPath(remindersName());
    root->setCustomDisplayName(LibraryFiles::localizedString("Reminders"));
    root->setIsReminder(true);
    innerRemindersRoot_ = root;
  }
  return innerRemindersRoot_;
}

RecordItem::Ptr RecordsManager::trashRoot() {
  Lock lock(libraryMutex());
  if (!innerTrashRoot_) {
    const std::string folder = libraryRoot() + "/Trash";
    Helper::shared().createDirectoryAtPathIfNotExists(folder);
    auto root = RecordItem::initWithPath(folder);
    root->setCustomPath(trashName());
    root->setCustomDisplayName(LibraryFiles::localizedString("Trash"));
    root->setInTrash(true);
    innerTrashRoot_ = root;
  }
  return innerTrashRoot_;
}

std::string RecordsManager::documentRoot() const { return LibraryFiles::documentsFolder(); }

std::string RecordsManager::libraryRoot() const { return LibraryFiles::libraryFolder(); }

// --- Launch load ---

void RecordsManager::loadRecords() {
  dispatch_async_main([] { CloudHelper::shared().cloudCheck(); });
  if (!cloudRoot()) {
    realLoadRecords();
    std::lock_guard lk(loadMutex_);
    queryDidEnd_ = true;
    loadDone_.notify_all();
    return;
  }
  auto startOrLoad = [this] {
    if (!startQuery()) {
      NSLog("Query didn't start... for whatever reason");
      queryDidFinishGathering();
    }
  };
  if (RunLoop::main().isMainThread()) {
    startOrLoad();
    queryDidFinishGathering();  // the queued gathering callback then finds the load done
    return;
  }
  dispatch_async_main(startOrLoad);
  std::unique_lock lk(loadMutex_);
  loadDone_.wait(lk, [this] { return queryDidEnd_.load(); });
}

void RecordsManager::queryDidFinishGathering() {
  if (queryDidEnd_) return;
  auto query = query_;
  if (query) query->disableUpdates();
  realLoadRecords();
  {
    std::lock_guard lk(loadMutex_);
    queryDidEnd_ = true;
  }
  loadDone_.notify_all();
  if (query) query->enableUpdates();
}

void RecordsManager::realLoadRecords() {
  NSThread::detachNewThreadWithBlock([] { RecordsManager::shared().checkDeletedKeys(); });
  // The folder is fixed now: a later change of the data home must not redirect the clean-up.
  const std::string sounds = remindersRoot()->fullPath();
  NSThread::detachNewThreadWithBlock([sounds] { RecordsManager::shared().checkInvalidPropertiesInFolder(sounds); });
  // Loads every folder of the three trees; their files' search entries go in as one batch. The
  // repair of unfinished takes rides on the listing of the device tree, so that tree is read once;
  // a device tree listed before (by an earlier load) is walked by the repair on its own first.
  TakeRepairPass repair(documentRoot(), libraryRoot() + "/RepairCheck");
  RecordItem::indexLaunch([this, &repair] {
    repair.begin();
    auto local = localRoot();
    if (local->childrenIsLoad())
      repair.walkAll();
    else
      repair.activate(local.get());
    std::vector<RecordItem::Ptr> files = generateTimelineRecords();
    repair.finish();
    return files;
  });
}

// --- Unread set ---

std::string RecordsManager::readFilePath() const { return libraryRoot() + "/read.plist"; }

std::map<std::string, bool>& RecordsManager::readDictLocked() {
  if (!innerReadDict_) innerReadDict_ = LibraryFiles::readUnreadSet(readFilePath());
  return *innerReadDict_;
}

void RecordsManager::saveReadDictLocked() {
  Helper::shared().createDirectoryAtPathIfNotExists(libraryRoot());
  LibraryFiles::writeUnreadSet(readFilePath(), readDictLocked());
}

std::map<std::string, bool> RecordsManager::readDict() {
  Lock lock(libraryMutex());
  return readDictLocked();
}

bool RecordsManager::isUnread(const std::string& key) {
  Lock lock(libraryMutex());
  auto& dict = readDictLocked();
  auto it = dict.find(key);
  return it != dict.end() && it->second;
}

void RecordsManager::setRead(bool read, const std::string& key, bool needSave) {
  Lock lock(libraryMutex());
  auto& dict = readDictLocked();
  const bool holds = dict.count(key) > 0;
  if (read == !holds) return;  // already in that state
  if (read)
    dict.erase(key);
  else
    dict[key] = true;
  if (needSave) saveReadDictLocked();
}

void RecordsManager::checkDeletedKeys() {
  std::vector<std::string> keys;
  uint64_t generation;
  {
    Lock lock(libraryMutex());
    generation = generation_;
    for (auto& [key, value] : readDictLocked()) keys.push_back(key);
  }
  auto cloud = CloudHelper::shared().cloudContainer();
  const std::string documents = documentRoot();
  std::vector<std::string> gone;
  for (const auto& key : keys) {
    auto parts = split(key, '/');
    std::string path;
    if (parts.front() == cloudName()) {
      if (!cloud) continue;  // cannot tell while there is no container
      path = *cloud;
    } else {
      path = documents;
    }
    for (size_t i = 1; i < parts.size(); ++i) path += "/" + parts[i];
    if (!LibraryFiles::entryExists(path)) gone.push_back(key);
  }
  if (gone.empty()) return;
  Lock lock(libraryMutex());
  if (generation != generation_) return;
  auto& dict = readDictLocked();
  for (const auto& key : gone) dict.erase(key);
  saveReadDictLocked();
}

// --- Lookups and lists ---

RecordItem::Ptr RecordsManager::itemWithKey(const std::string& key) {
  Lock lock(libraryMutex());
  auto parts = split(key, '/');
  RecordItem::Ptr node;
  if (fixedIsEqualToString(parts.front(), localName()))
    node = localRoot();
  else if (fixedIsEqualToString(parts.front(), cloudName()))
    node = cloudRoot();
  else if (fixedIsEqualToString(parts.front(), remindersName()))
    node = remindersRoot();
  else if (fixedIsEqualToString(parts.front(), trashName()))
    node = trashRoot();
  for (size_t i = 1; node && i < parts.size(); ++i) node = node->childWithFilename(parts[i]);
  return node;
}

void RecordsManager::generateTimeline(const std::vector<RecordItem::Ptr>& nodes, std::vector<RecordItem::Ptr>& out) {
  for (auto& node : nodes) {
    if (node->isFolder())
      generateTimeline(node->children(), out);
    else
      out.push_back(node);
  }
}

std::vector<RecordItem::Ptr> RecordsManager::generateTimelineRecords() {
  Lock lock(libraryMutex());
  const auto roots = {localRoot(), cloudRoot(), remindersRoot()};
  // Counted first, so that the list of a large library is made at its size once instead of growing
  // through ever larger fresh copies.
  const std::function<size_t(const std::vector<RecordItem::Ptr>&)> countFiles = [&](const auto& nodes) {
    size_t n = 0;
    for (auto& node : nodes) n += node->isFolder() ? countFiles(node->children()) : 1;
    return n;
  };
  size_t files = 0;
  for (auto& root : roots)
    if (root) files += countFiles(root->children());
  std::vector<RecordItem::Ptr> out;
  out.reserve(files);
  for (auto& root : roots)
    if (root) generateTimeline(root->children(), out);
  sortNewestFirst(out);
  return out;
}

RecordsManager::RecordsDictionary RecordsManager::generateRecordsDictionary() {
  RecordsDictionary result;
  NSCalendar calendar = NSCalendar::currentCalendar();
  for (auto& item : generateTimelineRecords()) {
    auto date = item->date();
    if (!date) continue;
    auto month = calendar.components(NSCalendarUnitYear | NSCalendarUnitMonth, *date);
    auto day = calendar.components(NSCalendarUnitYear | NSCalendarUnitMonth | NSCalendarUnitDay, *date);
    result[month][day] += 1;
  }
  return result;
}

std::vector<RecordItem::Ptr> RecordsManager::generateTrash() {
  Lock lock(libraryMutex());
  std::vector<RecordItem::Ptr> out;
  for (auto& wrapper : trashRoot()->children()) {
    auto inside = wrapper->children();
    if (!inside.empty()) out.push_back(inside.front());
  }
  sortNewestFirst(out);
  return out;
}

void RecordsManager::emptyTrash() {
  const std::string folder = trashRoot()->fullPath();
  if (LibraryFiles::entryExists(folder)) LibraryFiles::removeItem(folder);
}

// --- Cloud changes ---

bool RecordsManager::startQuery() {
  auto root = cloudRoot();
  if (!root) return false;
  if (query_) return query_->isStarted();
  auto query = CloudMetadataQuery::create(root->fullPath());
  query_ = query;
  return query->startQuery([this] { queryDidFinishGathering(); },
                           [this](const CloudChangeReport& report) { queryDidUpdate(report); });
}

void RecordsManager::stopQuery() {
  auto query = std::move(query_);
  query_.reset();
  if (query) query->stopQuery();
}

std::optional<std::string> RecordsManager::relativeCloudPath(const std::string& path) {
  auto root = cloudRoot();
  if (!root) return std::nullopt;
  const std::string rootPath = root->fullPath();
  if (path.compare(0, rootPath.size(), rootPath) != 0) return std::nullopt;
  if (path.size() > rootPath.size() && path[rootPath.size()] != '/') return std::nullopt;
  return path.substr(rootPath.size());
}

std::vector<std::string> RecordsManager::keysWithMetadataItems(const std::vector<std::string>& paths, bool isRemove) {
  Lock lock(libraryMutex());
  std::vector<std::string> keys;
  for (const auto& path : paths) {
    if (!isRemove) {
      std::error_code ec;
      bool dir = std::filesystem::is_directory(path, ec);
      if (!dir && !CloudHelper::shared().downloadFileIfNotAvailable(path)) continue;
      if (!dir && !isSupportedFile(PathComponents::lastPathComponent(path))) continue;
    }
    auto relative = relativeCloudPath(path);
    if (!relative || relative->empty()) continue;
    if (!isValidUtf8(*relative)) {
      NSLog("Skipped a cloud entry whose name is not valid UTF-8");
      continue;
    }
    auto parts = split(*relative, '/');
    if (std::find(parts.begin(), parts.end(), "Inbox") != parts.end()) continue;  // never listed
    auto mark = ignoreCloudItemPaths_.find(*relative);
    if (mark == ignoreCloudItemPaths_.end()) {
      keys.push_back(cloudName() + *relative);
    } else if (mark->second) {
      ignoreCloudItemPaths_.erase(mark);
    }
  }
  return keys;
}

void RecordsManager::queryDidUpdate(const CloudChangeReport& report) {
  auto query = query_;
  if (query) query->disableUpdates();
  auto update = std::make_shared<ItemsUpdate>(2);
  {
    Lock lock(libraryMutex());
    auto changed = keysWithMetadataItems(report.added, false);
    auto more = keysWithMetadataItems(report.changed, false);
    changed.insert(changed.end(), more.begin(), more.end());
    auto removedKeys = keysWithMetadataItems(report.removed, true);
    auto& touched = (*update)[0];
    auto& removed = (*update)[1];
    for (const auto& key : changed) {
      auto parts = split(key, '/');
      std::string soFar = parts.front();
      auto node = itemWithKey(soFar);
      if (!node) continue;
      touched.push_back(node);
      for (size_t i = 1; i < parts.size(); ++i) {
        soFar += "/" + parts[i];
        auto next = itemWithKey(soFar);
        if (!next)
          next = node->insertChild(parts[i]);
        else if (!next->isFolder())
          next->setNeedReload();
        if (!next) break;
        touched.push_back(next);
        node = next;
      }
    }
    for (const auto& key : removedKeys) {
      auto node = itemWithKey(key);
      if (!node) continue;
      removed.push_back(node);
      // Only the node goes: whatever exists at the path now is a newer file and stays.
      if (auto parent = node->parent()) parent->removeChild(node);
    }
  }
  NSNotificationCenter::defaultCenter().postNotificationName(ItemsDidUpdateNotification, update);
  if (query) query->enableUpdates();
}

void RecordsManager::startIgnoreCloudFileChange(const std::string& path, bool autoStop) {
  Lock lock(libraryMutex());
  if (auto relative = relativeCloudPath(path)) ignoreCloudItemPaths_[*relative] = autoStop;
}

void RecordsManager::stopIgnoreCloudFileChange(const std::string& path) {
  Lock lock(libraryMutex());
  if (auto relative = relativeCloudPath(path)) ignoreCloudItemPaths_.erase(*relative);
}

void RecordsManager::resetForTesting() {
  stopQuery();
  Lock lock(libraryMutex());
  ++generation_;
  queryDidEnd_ = false;
  innerReadDict_.reset();
  innerLocalRoot_.reset();
  innerCloudRoot_.reset();
  innerRemindersRoot_.reset();
  innerTrashRoot_.reset();
  ignoreCloudItemPaths_.clear();
}
