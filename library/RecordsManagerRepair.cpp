// The launch load's first step: takes that a killed recorder left unfinished in the device
// library are repaired before anything reads them (see AudioFileRepairUnfinished). Only the
// device documents folder is walked: the cloud folder may hold files still arriving, and the
// file a take is recording into is locked by its writer, so the repair leaves it alone.
#include <filesystem>
#include <set>
#include <string>

#include "library/RecordsManager.h"
#include "platform/media/AudioFileRepair.h"

namespace {

// The extensions of the takes whose files can be left unfinished (the other formats are streams
// that need no finishing).
bool mayBeUnfinished(const std::filesystem::path& path) {
  static const std::set<std::string> kinds = {".wav", ".aif", ".aiff", ".aifc", ".caf", ".m4a", ".mp4"};
  std::string ext = path.extension().string();
  for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  return kinds.count(ext) > 0;
}

}  // namespace

void RecordsManager::repairUnfinishedTakes() {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path root = documentRoot();
  if (!fs::is_directory(root, ec)) return;
  // Links are not followed: a link may lead out of the device library (or into the cloud folder).
  for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
       !ec && it != end; it.increment(ec)) {
    if (it->is_symlink(ec) || !it->is_regular_file(ec) || !mayBeUnfinished(it->path())) continue;
    if (it->path().filename().string().front() == '.') continue;  // temporary files of saves and repairs
    AudioFileRepairUnfinished(it->path().string());
  }
}
