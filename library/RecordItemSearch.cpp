// The search-index members of RecordItem: one entry per recording of the device, cloud and
// reminders trees, identified by the recording's library key.
#include <cmath>

#include "library/LibraryMutex.h"
#include "library/RecordItem.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSLog.h"
#include "platform/services/CSSearchableIndex.h"

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

// "file://" and the path with every byte outside the unreserved set and "/" percent-encoded.
std::string fileURL(const std::string& path) {
  static const char* const kHex = "0123456789ABCDEF";
  std::string out = "file://";
  for (unsigned char c : path) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '.' || c == '_' || c == '~' || c == '/';
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// The application's name as the entries carry it in their keywords and copyright; empty when the
// info values name none.
std::string bundleName() {
  NSBundle& bundle = NSBundle::mainBundle();
  for (const char* key : {"CFBundleName", "CFBundleDisplayName"})
    if (auto name = bundle.objectForInfoDictionaryKey(key).stringValue(); name && !name->empty()) return *name;
  return "";
}

// Runs on the index's worker.
void logFailure(const std::optional<std::string>& error) {
  if (error) NSLog("%@", *error);
}

}  // namespace

void RecordItem::indexSearchable() { indexSearchWithItem(shared_from_this()); }

void RecordItem::indexSearchWithItem(const Ptr& item) {
  if (!item || !CSSearchableIndex::isIndexingAvailable()) return;
  Lock lock(libraryMutex());
  if (item->inTrash_ || item->isFolderLocked()) return;
  const std::string name = bundleName();
  CSSearchableItem entry;
  entry.uniqueIdentifier = item->keyLocked();
  CSSearchableItemAttributeSet& attributes = entry.attributeSet;
  attributes.itemContentType = NSBundle::mainBundle().bundleIdentifier() + ".audio";
  if (!name.empty()) attributes.keywords = {name};
  attributes.contentType = kUTTypeAudiovisualContent;
  attributes.originalFormat = item->format();
  attributes.path = item->fullPathLocked();
  attributes.contentURL = fileURL(attributes.path);
  attributes.title = item->displayFilename();
  attributes.contentDescription = item->displayIntro();
  attributes.copyright = name;
  // The duration is read from the file on the index's worker, in the order of entry changes, so a
  // launch load of a large library does not wait for every file's header.
  std::weak_ptr<RecordItem> weak = item;
  auto fillDuration = [weak](CSSearchableItem& indexed) {
    if (Ptr node = weak.lock()) {
      const double seconds = node->assetDuration();
      if (!std::isnan(seconds)) indexed.attributeSet.duration = seconds;
    }
  };
  CSSearchableIndex::defaultSearchableIndex().indexSearchableItems({std::move(entry)}, logFailure, fillDuration);
}

void RecordItem::deleteSearchWithItem(const Ptr& item) {
  if (!item || !CSSearchableIndex::isIndexingAvailable()) return;
  Lock lock(libraryMutex());
  if (item->isFolderLocked()) {
    for (auto& child : item->children()) deleteSearchWithItem(child);
    return;
  }
  CSSearchableIndex::defaultSearchableIndex().deleteSearchableItemsWithIdentifiers({item->keyLocked()}, logFailure);
}

void RecordItem::updateSearchWithItem(const Ptr& item) {
  if (!item || !CSSearchableIndex::isIndexingAvailable()) return;
  Lock lock(libraryMutex());
  if (item->isFolderLocked()) {
    for (auto& child : item->children()) updateSearchWithItem(child);
    return;
  }
  indexSearchWithItem(item);
}
