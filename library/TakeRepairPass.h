#pragma once
// One check of the device library for takes that a killed recorder left unfinished (see
// AudioFileRepairUnfinished), repaired in place before anything reads them. Only the documents
// folder is looked at: the cloud folder may hold files still arriving, and the file a take is
// recording into is locked by its writer, so the repair leaves it alone. Links are never followed
// (a link may lead out of the device library or into the cloud folder).
//
// Opening every take at every launch costs more than the rest of the load, so each check records
// the takes it found finished by what their stat tells of them: device, inode, status-change time
// and size. A later check opens only the takes it does not find there as they are: writing,
// truncating, renaming or linking a file all move its status-change time, and a new file has a new
// identity, so a take left unfinished since is always looked at, whatever the clock did between
// (a mark of time alone would hide a take written while the clock stood before the mark).
//
// A check runs in one of two ways, by the same rules: as a walk of its own (walkAll), or folded
// into the launch load's listing of the device tree, so that the tree is read once. Folded, it is
// the loading thread's active check: the listing of each folder it covers hands it every entry's
// stat (checkListed) and lets it look at the entries the tree leaves out itself (checkUnlisted,
// walkFolder); the listing repairs the takes it was told to only once its folder is read to the end.
// A covered folder the load never lists is walked by finish().
//
// Threads: one check is used by one thread.
#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

struct dirent;

class TakeRepairPass {
 public:
  TakeRepairPass(std::string documents, std::string markPath)
      : documents_(std::move(documents)), markPath_(std::move(markPath)) {}
  TakeRepairPass(const TakeRepairPass&) = delete;
  TakeRepairPass& operator=(const TakeRepairPass&) = delete;
  ~TakeRepairPass();

  // Reads the record of the takes the last check found finished.
  void begin();
  // Walks the whole documents folder and repairs what it finds.
  void walkAll();
  // Writes the record of the takes this check found finished.
  void finish();

  // --- Folded into a listing ---
  // Makes this the calling thread's active check until finish() (or destruction), covering
  // `rootFolder` (a node of the device tree, the documents folder itself).
  void activate(const void* rootFolder);
  // The calling thread's active check, or null.
  static TakeRepairPass* active();
  // Covers `folder` (a listed, not linked sub-folder of a covered folder, at `path`): its listing
  // will come here.
  void cover(const void* folder, std::string path);
  // Whether `folder` is covered; it is then counted as listed.
  bool beginsListing(const void* folder);
  // An entry of a covered folder that is no link, with its stat: whether it is a take to repair
  // once the folder is read (then call repair with its path).
  bool needsRepair(const char* name, const struct stat& st);
  // Repairs the take at `path`; true when the file was changed (its stat is stale).
  bool repair(const std::string& path);
  // An entry of a covered folder that the listing leaves out (or could not stat): looked at as the
  // walk of its own does, a folder walked with everything in it at once, a take to repair kept
  // for repairUnlisted.
  void checkUnlisted(int folderFd, const std::string& folderPath, const struct dirent& entry);
  // Repairs the takes kept by checkUnlisted (called once the folder is read to the end).
  void repairUnlisted();
  // A sub-folder of a covered folder that the tree does not enter, walked with everything in it.
  void walkFolder(int parentFd, const char* name, const std::string& path);

 private:
  // What a take's stat tells of it: it changes with every write, rename or link.
  struct Identity {
    uint64_t device = 0, inode = 0, size = 0;
    int64_t changed = 0;  // status-change time, nanoseconds
    auto operator<=>(const Identity&) const = default;
  };
  static Identity identityOf(const struct stat& st);
  // Marks `identity` found finished by this check.
  void noteFinished(const Identity& identity);

  bool active_ = false;
  int64_t began_ = 0;
  // The record is read and written at every launch, one identity per take of the library: sorted
  // arrays rather than hash sets, so that it costs a few bytes per take and no allocation each.
  std::vector<Identity> known_;      // found finished by the last check, sorted
  std::vector<bool> seen_;           // per entry of known_: found finished by this check too
  std::vector<Identity> finished_;   // found finished by this check and not in known_
  std::string documents_;
  std::string markPath_;
  // Covered folders not listed yet, with their paths.
  std::unordered_map<const void*, std::string> unlisted_;
  std::vector<std::string> pending_;  // takes found by checkUnlisted
};
