// The search-index members of RecordItem: one entry per recording of the device, cloud and
// reminders trees, identified by the recording's library key.
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <utility>

#include "library/DurationSource.h"
#include "library/LibraryMutex.h"
#include "library/RecordItem.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSLocale.h"
#include "platform/foundation/NSLog.h"
#include "platform/foundation/NSTimeZone.h"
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

// What every entry's text depends on besides its file: the language and formats, the time zone
// of the reminder dates, and the application's version.
std::string environmentKey() {
  NSBundle& bundle = NSBundle::mainBundle();
  return NSLocale::currentLocale().localeIdentifier() + " " + NSTimeZone::defaultTimeZone().name() + " " +
         bundle.shortVersionString() + " " + bundle.objectForInfoDictionaryKey("CFBundleVersion").stringValue().value_or("");
}

// Set while the launch load lists folders on this thread: their files' entries go in together
// once the load is done.
thread_local bool tLaunchLoading = false;

// The texts every entry of a launch shares, read from the bundle once for the whole batch while it
// is built on this thread; null otherwise.
struct SharedTexts {
  std::string name;
  std::string itemContentType;
};
thread_local const SharedTexts* tSharedTexts = nullptr;

// Reads the duration of the entry's file on the index's worker, in the order of entry changes, so
// a launch load of a large library does not wait for every file's header. A length whose
// measuring was abandoned as the process ends is no length of the file: the entry is written
// without it and without its change key, so that the next launch's index, finding no key to match,
// writes it again, measured.
void fillDuration(const std::weak_ptr<RecordItem>& weak, CSSearchableItem& indexed) {
  if (auto node = weak.lock()) {
    const double seconds = node->assetDuration();
    if (!std::isnan(seconds))
      indexed.attributeSet.duration = seconds;
    else if (DurationSource::current()->measuringAbandoned())
      indexed.changeKey.clear();
  }
}

}  // namespace

std::string RecordItem::searchChangeKeyLocked(const std::string& environment) {
  const FileFacts& facts = factsLocked();
  const SideFileFacts& side = sideFileLocked();
  // "SIZE SECONDS.NANOSECONDS" of the file, the same of the side file or "-", then the environment;
  // the numbers are written on the stack and the key made at its size in one allocation, since
  // every file's key is made and held at each launch.
  char numbers[5 * 21 + 2];
  char* at = numbers;
  const auto put = [&at, &numbers](auto value, char after) {
    // A 64-bit number takes at most 20 characters: the room left always holds it and `after`.
    at = std::to_chars(at, numbers + sizeof numbers - 1, value).ptr;
    *at++ = after;
  };
  put(facts.size, ' ');
  put(facts.mtimeSeconds, '.');
  put(facts.mtimeNanoseconds, ' ');
  if (side.exists) {
    put(side.mtimeSeconds, '.');
    put(side.mtimeNanoseconds, ' ');
  } else {
    *at++ = '-';
    *at++ = ' ';
  }
  const size_t length = size_t(at - numbers);
  std::string key(length + environment.size(), '\0');
  std::memcpy(key.data(), numbers, length);
  std::memcpy(key.data() + length, environment.data(), environment.size());
  return key;
}

std::optional<CSSearchableItem> RecordItem::searchableItemLocked(const std::string& environment) {
  if (inTrash_ || isFolderLocked()) return std::nullopt;
  const std::string name = tSharedTexts ? tSharedTexts->name : bundleName();
  CSSearchableItem entry;
  entry.uniqueIdentifier = keyLocked();
  entry.changeKey = searchChangeKeyLocked(environment);
  CSSearchableItemAttributeSet& attributes = entry.attributeSet;
  attributes.itemContentType =
      tSharedTexts ? tSharedTexts->itemContentType : NSBundle::mainBundle().bundleIdentifier() + ".audio";
  if (!name.empty()) attributes.keywords = {name};
  attributes.contentType = kUTTypeAudiovisualContent;
  attributes.originalFormat = format();
  attributes.path = fullPathLocked();
  attributes.contentURL = fileURL(attributes.path);
  attributes.title = displayFilename();
  attributes.contentDescription = displayIntro();
  attributes.copyright = name;
  return entry;
}

void RecordItem::indexSearchable() { indexSearchWithItem(shared_from_this()); }

void RecordItem::indexSearchWithItem(const Ptr& item) {
  if (!item || !CSSearchableIndex::isIndexingAvailable() || tLaunchLoading) return;
  Lock lock(libraryMutex());
  std::optional<CSSearchableItem> entry = item->searchableItemLocked(environmentKey());
  if (!entry) return;
  std::weak_ptr<RecordItem> weak = item;
  CSSearchableIndex::defaultSearchableIndex().indexSearchableItems(
      {std::move(*entry)}, logFailure, [weak](CSSearchableItem& indexed) { fillDuration(weak, indexed); });
}

void RecordItem::indexLaunch(const std::function<std::vector<Ptr>()>& load) {
  Lock lock(libraryMutex());
  tLaunchLoading = true;
  std::vector<Ptr> files = load();
  tLaunchLoading = false;
  if (!CSSearchableIndex::isIndexingAvailable()) return;
  // The batch carries each entry's node only: the index's worker makes the entry's identifier and
  // change key when its turn comes, and the rest of the entry only for entries whose file changed,
  // so a launch neither builds nor holds the texts of its entries.
  auto environment = std::make_shared<const std::string>(environmentKey());
  // The node of each entry, at the entry's index, in the list the load made (no second list); an
  // entry made or found gone lets its node go.
  auto nodes = std::make_shared<std::vector<Ptr>>(std::move(files));
  std::erase_if(*nodes, [](const Ptr& file) { return !file || file->inTrash_ || file->isFolderLocked(); });
  auto shared = std::make_shared<const SharedTexts>(
      SharedTexts{bundleName(), NSBundle::mainBundle().bundleIdentifier() + ".audio"});
  const size_t count = nodes->size();
  // Queued under the library lock, so writes of later changes queue behind it and win over it.
  CSSearchableIndex::defaultSearchableIndex().replaceAllSearchableItems(
      count,
      [nodes, environment](size_t index) -> std::optional<CSSearchableItemKey> {
        Lock lock(libraryMutex());
        Ptr& node = (*nodes)[index];
        if (!node) return std::nullopt;
        // A node that left the library since (its top is no root) or was trashed has no entry.
        std::vector<Ptr> keep;
        const RecordItem* top = node->topLocked(keep);
        if (!top->innerCustomName_ || node->inTrash_ || node->isFolderLocked()) {
          node = nullptr;
          return std::nullopt;
        }
        return CSSearchableItemKey{node->keyLocked(), node->searchChangeKeyLocked(*environment)};
      },
      [nodes, environment, shared](size_t index, CSSearchableItem& indexed) {
        const Ptr node = std::exchange((*nodes)[index], nullptr);
        std::optional<CSSearchableItem> full;
        if (node) {
          Lock lock(libraryMutex());
          tSharedTexts = shared.get();
          full = node->searchableItemLocked(*environment);
          tSharedTexts = nullptr;
        }
        // A node that left the tree, or whose key is another one now, has no entry to write here.
        if (!full || full->uniqueIdentifier != indexed.uniqueIdentifier) {
          indexed.uniqueIdentifier.clear();
          return;
        }
        indexed = std::move(*full);
        fillDuration(node, indexed);
      },
      logFailure);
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
