/*
 * Mirrors a folder tree of recordings on disk as RecordItem nodes, each holding its own name and a
 * weak link to its parent, so paths and keys are built by walking up to the root. Facts such as
 * kind, size, modification time and side-file presence are cached lazily from stat, or filled in
 * by the parent's directory listing, and setNeedReload clears them. A folder's children are listed
 * once by loadChildrenLocked, which filters entries, pairs side files, can feed the launch-time
 * take repair, then indexes and sorts the new nodes. Rename, move, trash, put back and remove
 * change the disk first and then the tree and search index. Most public methods take the recursive
 * library mutex, and the "Locked" variants expect it already held.
 */
#include "library/RecordItem.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <string_view>
#include <system_error>
#include <unordered_map>

#include "library/CloudHelper.h"
#include "library/DurationSource.h"
#include "library/Helper.h"
#include "library/LibraryFiles.h"
#include "library/LibraryMutex.h"
#include "library/RecordsManager.h"
#include "library/SortByKey.h"
#include "library/StringEqualBugFixes.h"
#include "library/TakeRepairPass.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/NSLog.h"
#include "platform/foundation/PathComponents.h"
#include "platform/foundation/TemporaryFiles.h"
#include "platform/foundation/UnicodeText.h"

namespace {

namespace fs = std::filesystem;
using Lock = std::lock_guard<std::recursive_mutex>;

// Name of the file written into each trash wrapper folder, holding the item's former key under
// "Path"; trashKeyPaths reads it back.
const std::string kPropertiesFile = "Properties.plist";

// A reminder's side file is "NAME.plist" beside its sound "NAME.EXT".
constexpr std::string_view kSideExtension = ".plist";
// The stem must not be empty: "a.plist" (7 > 6) is a side file, ".plist" alone is not.
bool isSideFileName(std::string_view name) {
  return name.size() > kSideExtension.size() && name.ends_with(kSideExtension);
}

}  // namespace

// Copies only kind, size and modification time; error keeps its FileFacts default.
RecordItem::FileFacts RecordItem::factsFrom(const struct stat& st) {
  FileFacts facts;
  facts.folder = S_ISDIR(st.st_mode);
  facts.size = static_cast<uint64_t>(st.st_size);
  facts.mtimeSeconds = st.st_mtim.tv_sec;
  facts.mtimeNanoseconds = static_cast<int32_t>(st.st_mtim.tv_nsec);
  return facts;
}

// The node starts with every cache stale, so its first query stats the file.
RecordItem::Ptr RecordItem::initWithPath(const std::string& path) {
  auto item = std::make_shared<RecordItem>(path);
  item->setNeedReload();
  return item;
}

// The display name is the picked file's stem: "/x/Talk.m4a" shows as "Talk".
RecordItem::Ptr RecordItem::initWithPickedPath(const std::string& path) {
  auto item = initWithPath(path);
  item->setCustomDisplayName(std::filesystem::path(path).stem().string());
  return item;
}

// The custom name replaces innerName_ in path(), and at the root also in key and encodedKey.
void RecordItem::setCustomPath(const std::string& keyName) {
  Lock lock(libraryMutex());
  innerCustomName_ = keyName;
}

void RecordItem::setCustomDisplayName(const std::string& displayName) {
  Lock lock(libraryMutex());
  innerDisplayName_ = displayName;
}

// Collects this node and its ancestors, then joins them from the root down, adding '/' only when
// the text so far does not end in one, so a root "/" with child "a" gives "/a", not "//a". parent_
// is weak: keep holds each parent so the raw pointers in chain stay valid until the join ends.
std::string RecordItem::fullPathLocked() const {
  std::vector<const RecordItem*> chain;
  std::vector<Ptr> keep;  // parents stay alive while the path is built
  for (const RecordItem* node = this; node;) {
    chain.push_back(node);
    auto p = node->parent_.lock();
    node = p.get();
    if (p) keep.push_back(std::move(p));
  }
  std::string out;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    if (!out.empty() && out.back() != '/') out += '/';
    out += (*it)->innerName_;
  }
  return out;
}

std::string RecordItem::fullPath() const {
  Lock lock(libraryMutex());
  return fullPathLocked();
}

std::string RecordItem::filename() const {
  Lock lock(libraryMutex());
  return innerName_;
}

// Custom name if one is set, otherwise the file name; putBack matches trash key components against
// it.
std::string RecordItem::path() const {
  Lock lock(libraryMutex());
  return innerCustomName_ ? *innerCustomName_ : innerName_;
}

// A custom display name wins; folders show their whole name and files drop the extension, so
// "Memo.m4a" shows as "Memo".
std::string RecordItem::displayFilename() {
  Lock lock(libraryMutex());
  if (innerDisplayName_) return *innerDisplayName_;
  if (isFolderLocked()) return innerName_;
  return PathComponents::deletingPathExtension(innerName_);
}

// Lowercased extension: "A.M4A" gives "m4a"; displayFormat gives "M4A".
std::string RecordItem::format() const {
  Lock lock(libraryMutex());
  return LibraryFiles::lowercaseASCII(PathComponents::pathExtension(innerName_));
}

std::string RecordItem::displayFormat() const {
  Lock lock(libraryMutex());
  return LibraryFiles::uppercaseASCII(PathComponents::pathExtension(innerName_));
}

// Calls part on this node and each ancestor, passing isRoot true only for the node with no live
// parent; nullopt results are left out. The parts are then reversed so the root comes first, with
// separator only between them.
std::string RecordItem::joinedUpwards(const std::function<std::optional<std::string>(const RecordItem&, bool isRoot)>& part,
                                      const std::string& separator) const {
  std::vector<std::string> parts;
  std::vector<Ptr> keep;  // holds each parent while the walk is above it
  for (const RecordItem* node = this; node;) {
    auto p = node->parent_.lock();
    if (std::optional<std::string> text = part(*node, !p)) parts.push_back(std::move(*text));
    node = p.get();
    if (p) keep.push_back(std::move(p));
  }
  std::string out;
  for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
    if (it != parts.rbegin()) out += separator;
    out += *it;
  }
  return out;
}

// The key is the root's custom name (or its name) followed by each name below it: root custom
// "Local", folder "Trip", file "a.m4a" gives "Local", separator, "Trip", separator, "a.m4a".
std::string RecordItem::keyLocked() const {
  // Every file's key is made at each launch: the parts are joined without copies where the tree
  // is of the usual depth.
  constexpr size_t kDepth = 16;
  const std::string* parts[kDepth];
  Ptr keep[kDepth];  // holds each parent while the walk is above it
  size_t n = 0;
  size_t length = 0;
  for (const RecordItem* node = this; node;) {
    // Deeper than 16 levels the walk restarts through joinedUpwards with the same root rule, so
    // the key is the same either way.
    if (n == kDepth)
      return joinedUpwards(
          [](const RecordItem& node, bool isRoot) {
            return isRoot && node.innerCustomName_ ? *node.innerCustomName_ : node.innerName_;
          },
          RecordsManager::componentsSeparator());
    Ptr p = node->parent_.lock();
    parts[n] = !p && node->innerCustomName_ ? &*node->innerCustomName_ : &node->innerName_;
    length += parts[n]->size();
    node = p.get();
    keep[n++] = std::move(p);
  }
  const std::string separator = RecordsManager::componentsSeparator();
  std::string out;
  // n is at least 1, since the loop always records this node, so n - 1 cannot wrap.
  out.reserve(length + (n - 1) * separator.size());
  // Runs i from n - 1 down to 0, root first, with a separator after every part except this node's
  // own.
  for (size_t i = n; i-- > 0;) {
    out += *parts[i];
    if (i > 0) out += separator;
  }
  return out;
}

std::string RecordItem::key() const {
  Lock lock(libraryMutex());
  return keyLocked();
}

// Each component is URL-encoded; for a file the text from its last dot on stays as it is, so the
// extension remains readable. This node's kind decides that rule for every component, its folders'
// names included.
std::string RecordItem::encodedKey() {
  Lock lock(libraryMutex());
  const bool folder = isFolderLocked();
  const Helper& helper = Helper::shared();
  return joinedUpwards(
      [&](const RecordItem& node, bool isRoot) {
        std::string part = isRoot && node.innerCustomName_ ? *node.innerCustomName_ : node.innerName_;
        auto dot = part.rfind('.');
        if (!folder && dot != std::string::npos) return helper.urlEncoding(part.substr(0, dot)) + part.substr(dot);
        return helper.urlEncoding(part);
      },
      RecordsManager::componentsSeparator());
}

// True only for a trashed node whose parent is a root whose custom name is the trash's name: the
// per-item folder directly under the trash root. It takes no lock; its callers already hold it.
bool RecordItem::isWrapper() const {
  if (!inTrash_) return false;
  auto p = parent_.lock();
  return p && p->parent_.expired() && p->innerCustomName_ == RecordsManager::trashName();
}

// The root shows its display name and trash wrappers are dropped, so trash root / wrapper /
// "a.m4a" shows as the root's name, separator, "a.m4a".
std::string RecordItem::displayKey() const {
  Lock lock(libraryMutex());
  return joinedUpwards(
      [](const RecordItem& node, bool isRoot) -> std::optional<std::string> {
        if (isRoot) return node.innerDisplayName_ ? *node.innerDisplayName_ : node.innerName_;
        if (node.isWrapper()) return std::nullopt;  // the trash's per-item folder is not shown
        return node.innerName_;
      },
      RecordsManager::displayComponentsSeparator());
}

// --- Tree ---

RecordItem::Ptr RecordItem::parent() const {
  Lock lock(libraryMutex());
  return parent_.lock();
}

void RecordItem::setParent(const Ptr& parent) {
  Lock lock(libraryMutex());
  parent_ = parent;
}

// Loads the listing once, then returns a copy of the vector of child pointers.
std::vector<RecordItem::Ptr> RecordItem::children() {
  Lock lock(libraryMutex());
  loadChildrenLocked();
  return *innerChildren_;
}

bool RecordItem::childrenIsLoad() const {
  Lock lock(libraryMutex());
  return innerChildren_ != nullptr;
}

void RecordItem::loadChildren() {
  Lock lock(libraryMutex());
  loadChildrenLocked();
}

void RecordItem::loadChildrenLocked() {
  if (innerChildren_) return;
  innerChildren_ = std::make_unique<std::vector<Ptr>>();  // a failed listing leaves a loaded, empty folder
  const std::string folder = fullPathLocked();
  // The folder is opened once and listed through fdopendir, so every fstatat below is relative to
  // that same open folder; after fdopendir succeeds, closedir closes the descriptor.
  const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* dir = folderFd < 0 ? nullptr : ::fdopendir(folderFd);
  // The launch's repair of unfinished takes looks at the entries of the device tree as they are
  // listed (folders reached through a link are not its).
  TakeRepairPass* repair = TakeRepairPass::active();
  // The repair pass takes part only if it accepts this folder's listing.
  if (repair && !repair->beginsListing(this)) repair = nullptr;
  // On failure the folder stays loaded with no children; the raw descriptor is closed only when
  // fdopendir did not take it over.
  if (!dir) {
    NSLog("%@", LibraryFiles::describe(std::error_code(errno, std::generic_category()), folder));
    if (folderFd >= 0) ::close(folderFd);
    return;
  }
  std::unique_ptr<DIR, int (*)(DIR*)> closer(dir, ::closedir);
  // One stat per entry that may make a node or is a side file, relative to the open folder: it
  // gives the kind, size and date the nodes keep, and the side files' presence is answered from
  // the same listing.
  struct Listed {
    std::string name;
    FileFacts facts;
    bool link = false;
    bool supported = false;  // a recording's extension
  };
  std::vector<Listed> entries;
  // The temporary files of writers (atomic saves, tag writes, repairs) that are running or were
  // killed; a user's file with a name like theirs is listed all the same.
  const auto temporaries = TemporaryFiles::unfinished();
  std::vector<size_t> toRepair;  // entries the repair asked for, repaired once the folder is read
  for (;;) {
    // readdir returns null both at the end and on error; errno, reset before each call, tells them
    // apart.
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (!entry) {
      if (errno) NSLog("%@", LibraryFiles::describe(std::error_code(errno, std::generic_category()), folder));
      break;
    }
    const char* raw = entry->d_name;
    // Skips "." and "..".
    if (raw[0] == '.' && (raw[1] == '\0' || (raw[1] == '.' && raw[2] == '\0'))) continue;
    std::string name = raw;
    const bool valid = isValidUtf8(name);
    // "Inbox", names that are not valid UTF-8 and the unfinished temporary files (matched by full
    // path) make no node, though the repair still sees them through checkUnlisted.
    if (name == "Inbox" || !valid || (!temporaries.empty() && temporaries.count(folder + "/" + name))) {
      if (!valid) NSLog("Skipped a file whose name is not valid UTF-8 in %@", folder);
      if (repair) repair->checkUnlisted(folderFd, folder, *entry);
      continue;  // temporary names: a save or repair in progress (or killed)
    }
    // A plain file that is neither a recording nor a side file makes no node: the entry tells
    // enough, no stat is needed (a take to repair is always a recording).
    const bool supported = RecordsManager::isSupportedFile(name);
    // Only entries the listing calls regular files are dropped here; links and DT_UNKNOWN entries
    // are stat'ed first.
    if (entry->d_type == DT_REG && !supported && !isSideFileName(name)) continue;
    struct stat st;
    // Because the stat follows links, a link to a folder counts as a folder; ENOENT then means the
    // link's target is gone.
    if (::fstatat(folderFd, raw, &st, 0) != 0) {  // follows symbolic links
      const int error = errno;
      NSLog("Skipped %@: %@", name,
            error == ENOENT ? std::string("nothing at the link's target") : std::generic_category().message(error));
      if (repair) repair->checkUnlisted(folderFd, folder, *entry);
      continue;
    }
    // When the file system leaves d_type unknown, a stat that does not follow links tells whether
    // the entry is itself a link.
    bool link = entry->d_type == DT_LNK;
    if (entry->d_type == DT_UNKNOWN) {
      struct stat own;
      link = ::fstatat(folderFd, raw, &own, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(own.st_mode);
    }
    // A link whose resolved path falls outside the library root is not listed.
    if (link && !linkStaysInRoot(folder + "/" + raw)) {
      NSLog("Skipped %@ in %@: the link leads out of the library", name, folder);
      continue;
    }
    // Only non-link entries go to repair; entries.size() before the push is the index this entry
    // gets.
    if (repair && !link && repair->needsRepair(raw, st)) toRepair.push_back(entries.size());
    entries.push_back(Listed{std::move(name), factsFrom(st), link, supported});
  }
  if (repair) {
    // Repaired only now: a repair replaces its file by a rename, which a listing still being read
    // could show twice.
    repair->repairUnlisted();
    for (size_t i : toRepair) {
      Listed& entry = entries[i];
      struct stat st;
      // The entry's facts are refreshed only when the repair succeeds and the new stat works;
      // otherwise the listed facts stay.
      if (repair->repair(folder + "/" + entry.name) && ::fstatat(folderFd, entry.name.c_str(), &st, 0) == 0)
        entry.facts = factsFrom(st);
    }
  }
  // Side files ("NAME.plist" beside "NAME.EXT") by the name they belong to.
  std::unordered_map<std::string_view, size_t> sideFiles;
  // Maps each side file's stem to its entry; the views point into entries[i].name, which must stay
  // unchanged while the map is in use.
  for (size_t i = 0; i < entries.size(); ++i) {
    const std::string& name = entries[i].name;
    if (isSideFileName(name)) sideFiles.emplace(std::string_view(name).substr(0, name.size() - kSideExtension.size()), i);
  }
  // In a reminder folder subfolders make no nodes; the repair pass walks them instead.
  const bool reminder = isReminderLocked();
  auto self = shared_from_this();
  std::vector<Ptr> listed;
  listed.reserve(entries.size());
  for (Listed& entry : entries) {
    const bool dir = entry.facts.folder;
    if (dir && reminder) {
      if (repair && !entry.link) repair->walkFolder(folderFd, entry.name.c_str(), folder + "/" + entry.name);
      continue;
    }
    // A linked folder whose device and inode match this folder or an ancestor is skipped, so the
    // tree cannot contain itself.
    if (dir && entry.link && linksBackUp(folder + "/" + entry.name)) {
      NSLog("Skipped %@ in %@: the link leads back to a folder above it", entry.name, folder);
      continue;
    }
    // A cloud file is left out of this listing when downloadFileIfNotAvailable returns false.
    if (!dir && inCloud_ && !CloudHelper::shared().downloadFileIfNotAvailable(folder + "/" + entry.name)) continue;
    // Files without a supported extension, side files among them, served only to fill the
    // side-file table.
    if (!dir && !entry.supported) continue;
    SideFileFacts side;
    if (!dir && !sideFiles.empty()) {
      const std::string_view name = entry.name;
      // The stem is looked up: "Memo.m4a" looks up "Memo"; a name with no dot or only a leading
      // dot, such as ".m4a", is looked up whole.
      const size_t dot = name.rfind('.');
      auto found = sideFiles.find(dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot));
      if (found != sideFiles.end()) {
        side.exists = true;
        side.mtimeSeconds = entries[found->second].facts.mtimeSeconds;
        side.mtimeNanoseconds = entries[found->second].facts.mtimeNanoseconds;
      }
    }
    std::string coverPath;
    // Only non-link folders are handed to the repair's cover while a repair is running.
    if (dir && repair && !entry.link) coverPath = folder + "/" + entry.name;
    // A new node has nothing to reload: its facts are the listing's. Its name moves in unless the
    // side files' table points into it (a folder named like a side file).
    auto child = std::make_shared<RecordItem>(isSideFileName(entry.name) ? entry.name : std::move(entry.name));
    if (!coverPath.empty()) repair->cover(child.get(), std::move(coverPath));
    // The child inherits the cloud, trash and reminder flags; a folder's side-file facts stay
    // unset, to be looked up on demand.
    child->parent_ = self;
    child->inCloud_ = inCloud_;
    child->inTrash_ = inTrash_;
    child->isReminder_ = reminder;
    child->innerFacts_ = entry.facts;
    child->innerFolderChecked_ = true;  // the listing already told
    child->innderIsFolder_ = dir;
    if (!dir) child->innerSideFile_ = side;
    listed.push_back(std::move(child));
  }
  *innerChildren_ = std::move(listed);
  // Each new child is indexed for search before the list is sorted.
  for (auto& child : *innerChildren_) indexSearchWithItem(child);
  sortChildrenLocked();
}

// Walks to the root; keep holds the parents, so the caller must keep that vector alive while it
// uses the returned pointer.
const RecordItem* RecordItem::topLocked(std::vector<Ptr>& keep) const {
  const RecordItem* top = this;
  while (auto p = top->parent_.lock()) {
    top = p.get();
    keep.push_back(std::move(p));
  }
  return top;
}

std::string RecordItem::rootPathLocked() const {
  std::vector<Ptr> keep;
  return topLocked(keep)->fullPathLocked();
}

// Accepted only when realPathInside returns a value for the link and this tree's root path.
bool RecordItem::linkStaysInRoot(const std::string& link) const {
  return LibraryFiles::realPathInside(link, rootPathLocked()).has_value();
}

// The root path and the names below it are gathered under the lock; the open itself runs outside
// it. For the root, relative stays empty.
int RecordItem::openInRoot(int flags) const {
  std::string root, relative;
  {
    Lock lock(libraryMutex());
    std::vector<Ptr> keep;  // holds each parent while the walk is above it
    std::vector<const std::string*> names;
    const RecordItem* node = this;
    while (auto p = node->parent_.lock()) {
      names.push_back(&node->innerName_);
      node = p.get();
      keep.push_back(std::move(p));
    }
    root = node->fullPathLocked();
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
      if (!relative.empty()) relative += '/';
      relative += **it;
    }
  }
  return LibraryFiles::openBeneath(root, relative, flags);
}

// The link's target is compared by device and inode with this folder and each ancestor; a match
// means the link leads to this folder or above it. A target that cannot be stat'ed gives false.
bool RecordItem::linksBackUp(const std::string& link) const {
  struct stat target;
  if (::stat(link.c_str(), &target) != 0) return false;
  std::vector<Ptr> keep;  // holds each parent while the walk is above it
  for (const RecordItem* node = this; node;) {
    struct stat st;
    if (::stat(node->fullPathLocked().c_str(), &st) == 0 && st.st_dev == target.st_dev && st.st_ino == target.st_ino)
      return true;
    auto p = node->parent_.lock();
    node = p.get();
    if (p) keep.push_back(std::move(p));
  }
  return false;
}

// Folders and reminders not yet completed weigh 10, files and completed reminders 1, times the
// date in seconds: a folder dated 1000 gives 10000 and a file dated 5000 gives 5000, so sorting
// largest first puts the folder ahead. A missing date gives 0, which sorts last.
double RecordItem::sortKey() {
  double weight;
  if (isReminderLocked())
    weight = reminderCompleted() ? 1 : 10;
  else
    weight = isFolderLocked() ? 10 : 1;
  auto d = date();
  return weight * (d ? d->timeIntervalSince1970() : 0.0);
}

void RecordItem::sortChildren() {
  Lock lock(libraryMutex());
  sortChildrenLocked();
}

// sortByKeyDescending puts the largest sortKey first.
void RecordItem::sortChildrenLocked() {
  if (!innerChildren_) return;
  sortByKeyDescending(*innerChildren_, [](const Ptr& child) { return child->sortKey(); });
}

// If the children were not loaded, loading them now lists the file on disk too; that listed node
// is erased so the given one takes its place. The child then inherits this folder's cloud,
// reminder and trash flags, and a pointer already present is not added twice.
void RecordItem::attachLocked(const Ptr& child, bool sort) {
  if (!innerChildren_) {
    loadChildrenLocked();
    // The listing may already hold a node for the same entry; the given node replaces it.
    auto& list = *innerChildren_;
    std::erase_if(list, [&](const Ptr& c) { return c != child && c->innerName_ == child->innerName_; });
  }
  child->parent_ = shared_from_this();
  child->inCloud_ = inCloud_;
  child->isReminder_ = isReminderLocked();
  child->inTrash_ = inTrash_;
  if (std::find(innerChildren_->begin(), innerChildren_->end(), child) == innerChildren_->end())
    innerChildren_->push_back(child);
  if (sort) sortChildrenLocked();
}

void RecordItem::addChild(const Ptr& child) {
  if (!child) return;
  Lock lock(libraryMutex());
  attachLocked(child, true);
}

// The child's parent link is cleared only if it still points here.
void RecordItem::removeChild(const Ptr& child) {
  if (!child) return;
  Lock lock(libraryMutex());
  if (child->parent_.lock().get() == this) child->parent_.reset();
  if (innerChildren_) std::erase(*innerChildren_, child);
}

// removeChild locks the mutex again, which the recursive mutex allows.
void RecordItem::detachFromParentLocked() {
  if (auto p = parent_.lock()) p->removeChild(shared_from_this());
  parent_.reset();
}

// Counts the children at the front of the list up to the first one that is not a folder.
size_t RecordItem::recordStartIndex() {
  Lock lock(libraryMutex());
  loadChildrenLocked();
  size_t n = 0;
  for (auto& child : *innerChildren_) {
    if (!child->isFolder()) break;
    ++n;
  }
  return n;
}

RecordItem::Ptr RecordItem::childWithFilename(const std::string& filename) {
  Lock lock(libraryMutex());
  loadChildrenLocked();
  // The very same bytes first: names that are not valid UTF-8 can compare equal to others canonically.
  for (auto& child : *innerChildren_)
    if (child->innerName_ == filename) return child;
  for (auto& child : *innerChildren_)
    if (fixedIsEqualToString(child->innerName_, filename)) return child;
  return nullptr;
}

// Children whose reminderKey is empty are passed over.
RecordItem::Ptr RecordItem::childWithReminderKey(const std::string& reminderKey) {
  Lock lock(libraryMutex());
  loadChildrenLocked();
  for (auto& child : *innerChildren_) {
    auto key = child->reminderKey();
    if (key && fixedIsEqualToString(*key, reminderKey)) return child;
  }
  return nullptr;
}

// A file counts 1; a folder sums its children, loading every folder below it, so an empty folder
// counts 0.
int64_t RecordItem::count() {
  Lock lock(libraryMutex());
  if (!isFolderLocked()) return 1;
  loadChildrenLocked();
  int64_t n = 0;
  for (auto& child : *innerChildren_) n += child->count();
  return n;
}

// --- Cached facts ---

void RecordItem::setNeedReload() {
  // duration_ of -1 means no duration is set (hasDuration checks >= 0). Every cached fact is
  // marked stale, so the next query stats the file again; the child list is kept.
  Lock lock(libraryMutex());
  duration_ = -1.0;
  innerFolderChecked_ = false;
  innerDateChecked_ = false;
  innerSizeChecked_ = false;
  innderAssetDurationChecked_ = false;
  innerReminderTimeChecked_ = false;
  innerReminderTime_.reset();
  innerFacts_.reset();
  innerSideFile_.reset();
}

// One stat per reload: a failure is stored with its errno and not retried until setNeedReload. The
// stat follows links.
const RecordItem::FileFacts& RecordItem::factsLocked() {
  if (!innerFacts_) {
    struct stat st;
    if (::stat(fullPathLocked().c_str(), &st) == 0) {
      innerFacts_ = factsFrom(st);
    } else {
      innerFacts_.emplace();
      innerFacts_->error = static_cast<int16_t>(errno);
    }
  }
  return *innerFacts_;
}

// A failed stat counts as not a folder.
bool RecordItem::isFolderLocked() {
  if (!innerFolderChecked_) {
    const FileFacts& facts = factsLocked();
    innderIsFolder_ = facts.error == 0 && facts.folder;
    innerFolderChecked_ = true;
  }
  return innderIsFolder_;
}

bool RecordItem::isFolder() {
  Lock lock(libraryMutex());
  return isFolderLocked();
}

// A trashed item takes its parent's modification time. Seconds and nanoseconds add up: 100 s and
// 500000000 ns give 100.5.
std::optional<NSDate> RecordItem::readDate() {
  auto p = parent_.lock();
  RecordItem* owner = inTrash_ && p ? p.get() : this;
  const FileFacts& facts = owner->factsLocked();
  if (facts.error) {
    NSLog("%@", LibraryFiles::describe(std::error_code(facts.error, std::generic_category()), owner->fullPathLocked()));
    return std::nullopt;
  }
  return NSDate(static_cast<double>(facts.mtimeSeconds) + static_cast<double>(facts.mtimeNanoseconds) / 1e9);
}

// The result is cached, nullopt included, until setNeedReload.
std::optional<NSDate> RecordItem::date() {
  Lock lock(libraryMutex());
  if (!innerDateChecked_) {
    innerDate_ = readDate();
    innerDateChecked_ = true;
  }
  return innerDate_;
}

// A folder's size is the sum over its children, worked out again on each call; a file's size is
// cached, and 0 when the stat failed.
uint64_t RecordItem::size() {
  Lock lock(libraryMutex());
  if (isFolderLocked()) {
    loadChildrenLocked();
    uint64_t total = 0;
    for (auto& child : *innerChildren_) total += child->size();
    return total;
  }
  if (!innerSizeChecked_) {
    const FileFacts& facts = factsLocked();
    if (facts.error) NSLog("%@", LibraryFiles::describe(std::error_code(facts.error, std::generic_category()), fullPathLocked()));
    innerSize_ = facts.error ? 0 : facts.size;
    innerSizeChecked_ = true;
  }
  return innerSize_;
}

double RecordItem::duration() const {
  Lock lock(libraryMutex());
  return duration_;
}

void RecordItem::setDuration(double seconds) {
  Lock lock(libraryMutex());
  duration_ = seconds;
}

bool RecordItem::hasDuration() const {
  Lock lock(libraryMutex());
  return duration_ >= 0;
}

// Checked again after the read: if another thread stored a duration meanwhile, that first value is
// kept.
double RecordItem::assetDuration() {
  std::string path, fileFormat;
  {
    Lock lock(libraryMutex());
    if (innderAssetDurationChecked_) return innerAssetDuration_;
    path = fullPathLocked();
    fileFormat = format();
  }
  // The file is read without the library lock: other threads keep using the tree meanwhile.
  const double seconds = DurationSource::current()->durationOfFile(path, fileFormat);
  Lock lock(libraryMutex());
  if (!innderAssetDurationChecked_) {
    innerAssetDuration_ = seconds;
    innderAssetDurationChecked_ = true;
  }
  return innerAssetDuration_;
}

// Reads no file: an explicit duration comes first, else the asset duration only if it was already
// measured.
std::optional<double> RecordItem::knownDuration() const {
  Lock lock(libraryMutex());
  if (duration_ >= 0) return duration_;
  if (innderAssetDurationChecked_) return innerAssetDuration_;
  return std::nullopt;
}

std::optional<std::string> RecordItem::knownDisplayDuration() const {
  auto seconds = knownDuration();
  if (!seconds) return std::nullopt;
  // A NaN duration shows as 0.
  return Helper::shared().displayTime(std::isnan(*seconds) ? 0 : *seconds);
}

std::string RecordItem::displaySize() { return Helper::shared().displaySize(size()); }

std::string RecordItem::displayDuration() {
  // No library lock around this: assetDuration reads the file without it.
  double seconds = duration();
  if (seconds < 0) seconds = assetDuration();
  if (std::isnan(seconds)) seconds = 0;
  return Helper::shared().displayTime(seconds);
}

// A folder shows its count and size, or the count alone when empty; a reminder shows its time; a
// file shows "M4A", separator, size.
std::string RecordItem::displayIntro() {
  Lock lock(libraryMutex());
  const Helper& helper = Helper::shared();
  if (isFolderLocked()) {
    int64_t n = count();
    if (n == 0) return helper.recordingStringWithCount(0);
    return helper.recordingStringWithCount(n) + RecordsManager::displayComponentsSeparator() + displaySize();
  }
  if (isReminderLocked()) return displayReminerTime();
  return displayFormat() + RecordsManager::displayComponentsSeparator() + displaySize();
}

std::string RecordItem::fullDisplayIntro() {
  Lock lock(libraryMutex());
  return displayKey() + RecordsManager::displayComponentsSeparator() + displayIntro();
}

// --- Read state and flags ---

bool RecordItem::isRead() const {
  // An unsaved override set by setIsReadNotSave wins; otherwise the store is asked by key.
  Lock lock(libraryMutex());
  if (innerHasNotSaveRead_) return innerNotSaveRead_;
  return !RecordsManager::shared().isUnread(keyLocked());
}

void RecordItem::setIsRead(bool read) {
  Lock lock(libraryMutex());
  // Clears the override and records the state in the store under this node's key.
  innerHasNotSaveRead_ = false;
  RecordsManager::shared().setRead(read, keyLocked(), true);
}

void RecordItem::setIsReadNotSave(bool read) {
  Lock lock(libraryMutex());
  // Only in memory: the store is not changed.
  innerHasNotSaveRead_ = true;
  innerNotSaveRead_ = read;
}

// Marks every file and folder below the item read, children first, calling setIsRead only on those
// still unread; rename, moveTo and moveToTrash run it before the key changes.
void RecordItem::readWithItem(const Ptr& item) {
  if (!item) return;
  Lock lock(libraryMutex());
  if (item->isFolder())
    for (auto& child : item->children()) readWithItem(child);
  if (!item->isRead()) item->setIsRead(true);
}

bool RecordItem::inCloud() const {
  Lock lock(libraryMutex());
  return inCloud_;
}

void RecordItem::setInCloud(bool value) {
  Lock lock(libraryMutex());
  inCloud_ = value;
}

bool RecordItem::inTrash() const {
  Lock lock(libraryMutex());
  return inTrash_;
}

void RecordItem::setInTrash(bool value) {
  Lock lock(libraryMutex());
  inTrash_ = value;
}

void RecordItem::setIsReminder(bool value) {
  Lock lock(libraryMutex());
  isReminder_ = value;
}

// The side file's presence and date are cached on first use; reminderPropertiesPath locks the
// recursive mutex again.
const RecordItem::SideFileFacts& RecordItem::sideFileLocked() const {
  if (!innerSideFile_) {
    SideFileFacts side;
    struct stat st;
    if (::stat(reminderPropertiesPath().c_str(), &st) == 0) {
      side.exists = true;
      side.mtimeSeconds = st.st_mtim.tv_sec;
      side.mtimeNanoseconds = static_cast<int32_t>(st.st_mtim.tv_nsec);
    }
    innerSideFile_ = side;
  }
  return *innerSideFile_;
}

// A node is a reminder if flagged so or if its side file exists.
bool RecordItem::isReminderLocked() const { return isReminder_ || sideFileLocked().exists; }

bool RecordItem::isReminder() const {
  Lock lock(libraryMutex());
  return isReminderLocked();
}

std::string RecordItem::reminderPropertiesPath() const {
  Lock lock(libraryMutex());
  // The sound's full path without its extension plus ".plist": ".../Memo.m4a" gives
  // ".../Memo.plist".
  return PathComponents::deletingPathExtension(fullPathLocked()) + ".plist";
}

// --- File operations ---

bool RecordItem::rename(const std::string& name) {
  // A name that trims to nothing is a successful no-op; names that validate to nothing, "." or
  // ".." are refused.
  Lock lock(libraryMutex());
  const Helper& helper = Helper::shared();
  std::string trimmed = LibraryFiles::trimmed(name);
  if (trimmed.empty()) return true;
  const bool folder = isFolderLocked();
  const std::string ext = format();
  std::string newName;
  if (folder) {
    newName = helper.validFileName(trimmed);
  } else {
    // Cut with the extension in place, so the whole file name fits.
    std::string full = helper.validFileName(trimmed + "." + ext);
    // The extension and its dot are cut off again: "Trip" with "m4a" validates "Trip.m4a" and
    // keeps "Trip". A result no longer than ".m4a" leaves the name empty, which is refused.
    if (full.size() > ext.size() + 1) newName = full.substr(0, full.size() - ext.size() - 1);
  }
  if (newName.empty() || newName == "." || newName == "..") {
    NSLog("Refused the name %@", trimmed);
    return false;
  }
  const std::string current = folder ? innerName_ : PathComponents::deletingPathExtension(innerName_);
  // A name equal to the current one under the canonical comparison needs no move.
  if (fixedIsEqualToString(newName, current)) return true;
  const std::string source = fullPathLocked();
  const std::string target = PathComponents::deletingLastPathComponent(source) + "/" + newName + (folder ? "" : "." + ext);
  // An existing entry at the target makes the rename fail without touching anything.
  if (LibraryFiles::entryExists(target)) return false;
  auto self = shared_from_this();
  readWithItem(self);
  deleteSearchWithItem(self);
  // In the cloud, the change about to appear at the target is not to be handled as an outside one.
  if (inCloud_) RecordsManager::shared().startIgnoreCloudFileChange(target, true);
  if (!LibraryFiles::moveItem(source, target)) {
    updateSearchWithItem(self);  // the entries withdrawn above stay under the old keys
    return false;
  }
  innerName_ = PathComponents::lastPathComponent(target);
  innerSideFile_.reset();  // a side file does not follow a renamed file
  updateSearchWithItem(self);
  return true;
}

// uniquePath keeps an existing file in the target folder from being overwritten.
bool RecordItem::moveTo(const Ptr& folder) {
  if (!folder) return false;
  Lock lock(libraryMutex());
  auto self = shared_from_this();
  readWithItem(self);
  deleteSearchWithItem(self);
  const std::string source = fullPathLocked();
  const std::string target = Helper::shared().uniquePath(folder->fullPathLocked() + "/" + innerName_);
  if (!LibraryFiles::moveItem(source, target)) {
    updateSearchWithItem(self);  // the entries withdrawn above stay under the old keys
    return false;
  }
  detachFromParentLocked();
  innerName_ = PathComponents::lastPathComponent(target);
  innerSideFile_.reset();  // a moved file leaves its side file behind
  // If the target folder was never listed, listing it now shows the moved file too; that listed
  // node is dropped so this node stands for it.
  if (!folder->innerChildren_) {
    folder->loadChildrenLocked();
    std::erase_if(*folder->innerChildren_, [&](const Ptr& c) { return c->innerName_ == innerName_; });
  }
  // The node goes first in the folder's list; it is not sorted here.
  folder->innerChildren_->insert(folder->innerChildren_->begin(), self);
  parent_ = folder;
  setIsReadNotSave(false);
  updateSearchWithItem(self);
  return true;
}

// Returns nullptr when the name validates to nothing, the target exists or the folder cannot be
// made. index receives the new node's place after sorting, or kNotFound.
RecordItem::Ptr RecordItem::newFolder(const std::string& name, size_t* index) {
  Lock lock(libraryMutex());
  std::string valid = Helper::shared().validFileName(LibraryFiles::trimmed(name));
  if (valid.empty()) return nullptr;
  const std::string target = fullPathLocked() + "/" + valid;
  if (LibraryFiles::entryExists(target)) return nullptr;
  if (inCloud_) RecordsManager::shared().startIgnoreCloudFileChange(target, true);
  if (!Helper::shared().createDirectoryAtPathIfNotExists(target)) return nullptr;
  auto node = initWithPath(valid);
  attachLocked(node, true);
  node->setIsReadNotSave(false);
  if (index) {
    auto& list = *innerChildren_;
    auto it = std::find(list.begin(), list.end(), node);
    *index = it == list.end() ? kNotFound : static_cast<size_t>(it - list.begin());
  }
  return node;
}

// Two paths. With children loaded, a child with exactly this name is reused (the last match if
// several) and reloaded, else a new node is attached. Without them, loading lists the file from
// disk and it is looked up by path(); if it is not there, nullptr. Files are then marked unread in
// the store, folders and reminders only in memory.
RecordItem::Ptr RecordItem::insertChild(const std::string& name, size_t* index) {
  Lock lock(libraryMutex());
  if (!isFolderLocked()) return nullptr;
  Ptr node;
  if (innerChildren_) {
    for (auto& child : *innerChildren_)
      if (child->innerName_ == name) node = child;
    if (node) {
      node->setNeedReload();  // written again under a name the tree already holds
      sortChildrenLocked();
    } else {
      node = initWithPath(name);
      attachLocked(node, true);
    }
    node->indexSearchable();
  } else {
    loadChildrenLocked();
    for (auto& child : *innerChildren_)
      if (fixedIsEqualToString(child->path(), name)) {
        node = child;
        break;
      }
    if (!node) {
      if (index) *index = kNotFound;
      return nullptr;
    }
  }
  if (node->isFolder() || node->isReminder())
    node->setIsReadNotSave(false);
  else
    node->setIsRead(false);
  if (index) {
    auto& list = *innerChildren_;
    auto it = std::find(list.begin(), list.end(), node);
    *index = it == list.end() ? kNotFound : static_cast<size_t>(it - list.begin());
  }
  return node;
}

// Once its item leaves, the trash's per-item folder is removed with its properties file.
void RecordItem::removeWrapperIfTrashed(const Ptr& formerParent) {
  if (formerParent && formerParent->isWrapper()) formerParent->remove();
}

bool RecordItem::remove() {
  // A path that no longer exists counts as removed; the node is detached either way.
  Lock lock(libraryMutex());
  const std::string path = fullPathLocked();
  if (LibraryFiles::entryExists(path) && !LibraryFiles::removeItem(path)) return false;  // the node stays
  auto formerParent = parent_.lock();
  detachFromParentLocked();
  removeWrapperIfTrashed(formerParent);
  return true;
}

// --- Trash ---

bool RecordItem::moveToTrash() {
  Lock lock(libraryMutex());
  auto self = shared_from_this();
  // The item leaves the tree with the date it had in it, so that whoever counted it by day (the
  // calendar) can take it off that day, not off the day it was trashed.
  date();
  const bool wasReminder = isReminderLocked();
  // The clean-up below runs only once the file has moved, so a failed move leaves the item as it
  // was: unread if it was, found by the search, its reminder still due. It needs the item's place
  // in the tree (its key, kept until it is detached) and, for a folder, its children: they are
  // listed before the move.
  const std::function<void(const Ptr&)> loadSubtree = [&](const Ptr& node) {
    if (node->isFolderLocked())
      for (const auto& child : node->children()) loadSubtree(child);
  };
  loadSubtree(self);
  // Each trashed item gets its own folder, named by a fresh UUID, under the trash root.
  auto trash = RecordsManager::shared().trashRoot();
  const std::string uuid = Helper::shared().generateUUID();
  const std::string wrapper = trash->fullPath() + "/" + uuid;
  if (!Helper::shared().createDirectoryAtPathIfNotExists(wrapper)) return false;
  const std::string sideFile = reminderPropertiesPath();
  // The item's key is written before the move, so put back can find its place; either failure
  // deletes the wrapper.
  if (!LibraryFiles::writeProperties(wrapper + "/" + kPropertiesFile, {{"Path", keyLocked()}}) ||
      !LibraryFiles::moveItem(fullPathLocked(), wrapper + "/" + innerName_)) {
    LibraryFiles::removeItem(wrapper);  // no wrapper is left without its item
    return false;
  }
  // The side file still lies beside the old path: it names the reminder to cancel before it follows.
  if (wasReminder) cancelReminder();
  // The side file follows the reminder into the wrapper; a failed move of it does not fail the
  // trash.
  if (wasReminder) LibraryFiles::moveItem(sideFile, wrapper + "/" + PathComponents::lastPathComponent(sideFile));
  readWithItem(self);
  deleteSearchWithItem(self);
  innerSideFile_.reset();
  detachFromParentLocked();
  // A fresh node stands for the wrapper; addChild gives it the trash root's flags, and its listed
  // children show as unread in memory only.
  auto node = initWithPath(uuid);
  trash->addChild(node);
  for (auto& child : node->children()) child->setIsReadNotSave(false);
  return true;
}

// Reads "Path" from the properties file in the item's parent folder and splits it on '/':
// "Local/Trip/a.m4a" gives ["Local", "Trip", "a.m4a"]. An empty, ".", ".." or NUL-holding
// component refuses the whole path, so "Local//a" gives nullopt.
std::optional<std::vector<std::string>> RecordItem::trashKeyPaths() {
  Lock lock(libraryMutex());
  if (!inTrash_) return std::nullopt;
  const std::string file = PathComponents::deletingLastPathComponent(fullPathLocked()) + "/" + kPropertiesFile;
  if (!LibraryFiles::entryExists(file)) return std::nullopt;
  auto stored = LibraryFiles::readProperty(file, "Path");
  if (!stored) return std::nullopt;  // logged by the reader
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    auto slash = stored->find('/', start);
    parts.push_back(stored->substr(start, slash == std::string::npos ? std::string::npos : slash - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  for (auto& part : parts) {
    if (part.empty() || part == "." || part == ".." || part.find('\0') != std::string::npos) {
      NSLog("Refused the stored trash path %@ in %@", *stored, file);
      return std::nullopt;
    }
  }
  return parts;
}

// For an item inside a trashed folder, the names from it up to the trashed ancestor are appended
// to that ancestor's stored key: stored ["Local", "Trip"] with the item at Trip/x/a.m4a gives
// ["Local", "Trip", "x", "a.m4a"].
std::optional<std::vector<std::string>> RecordItem::backTrashKeyPaths() {
  Lock lock(libraryMutex());
  if (auto own = trashKeyPaths()) return own;
  std::vector<std::string> collected{path()};
  for (auto node = parent_.lock(); node; node = node->parent_.lock()) {
    if (auto base = node->trashKeyPaths()) {
      base->insert(base->end(), collected.begin(), collected.end());
      return base;
    }
    collected.insert(collected.begin(), node->path());
  }
  return std::nullopt;
}

// The first component picks the library root by path; the middle ones are folders found or made;
// the last is not used, since the item keeps its own name, made unique at the target.
bool RecordItem::putBack() {
  Lock lock(libraryMutex());
  auto comps = backTrashKeyPaths();
  if (!comps || comps->empty()) return false;
  RecordsManager& store = RecordsManager::shared();
  Ptr folder;
  for (auto root : {store.localRoot(), store.cloudRoot(), store.remindersRoot()})
    if (root && fixedIsEqualToString(root->path(), comps->front())) {
      folder = root;
      break;
    }
  if (!folder) {
    NSLog("Cannot put back %@: no library root named %@", innerName_, comps->front());
    return false;
  }
  // For ["Local", "Trip", "a.m4a"] only "Trip" is walked: i runs from 1 to size - 2.
  for (size_t i = 1; i + 1 < comps->size(); ++i) {
    const std::string& part = (*comps)[i];
    Ptr next;
    for (auto& child : folder->children())
      if (fixedIsEqualToString(child->path(), part)) {
        next = child;
        break;
      }
    if (next && !next->isFolder()) {
      NSLog("Cannot put back %@: %@ is not a folder", innerName_, next->fullPath());
      return false;
    }
    if (!next) {
      const std::string dir = folder->fullPath() + "/" + part;
      if (!Helper::shared().createDirectoryAtPathIfNotExists(dir)) return false;  // no node for it
      next = initWithPath(part);
      folder->addChild(next);
      // The new folder's node is listed at once, so its children are known.
      next->loadChildren();
    }
    folder = next;
  }
  // A folder of the chain deleted behind the library's back still has its node: make its directory
  // again, so the item goes back instead of failing on a missing parent.
  if (!Helper::shared().createDirectoryAtPathIfNotExists(folder->fullPath())) return false;
  const std::string target = Helper::shared().uniquePath(folder->fullPath() + "/" + innerName_);
  if (folder->inCloud()) store.startIgnoreCloudFileChange(target, true);
  const std::string sideFile = reminderPropertiesPath();
  // If the move fails, the tree and the trash are left as they were.
  if (!LibraryFiles::moveItem(fullPathLocked(), target)) return false;
  // The side file comes back only when the destination is a reminder folder; a failed move of it
  // is ignored.
  const bool toReminders = folder->isReminder();
  if (toReminders)
    LibraryFiles::moveItem(sideFile, PathComponents::deletingPathExtension(target) + ".plist");
  innerSideFile_.reset();
  auto formerParent = parent_.lock();
  detachFromParentLocked();
  removeWrapperIfTrashed(formerParent);
  // A new node is made for the restored file; this one has left the tree.
  auto node = initWithPath(PathComponents::lastPathComponent(target));
  folder->addChild(node);
  node->setIsReadNotSave(false);
  node->indexSearchable();
  if (toReminders) node->restoreReminder();
  return true;
}

// --- Cloud ---

bool RecordItem::isUploaded() const {
  // Items outside the cloud always count as uploaded.
  Lock lock(libraryMutex());
  if (!inCloud_) return true;
  return CloudHelper::shared().fileIsUploaded(fullPathLocked());
}
