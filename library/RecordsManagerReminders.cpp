// The launch clean-up of reminder side files whose sound is gone.
#include <filesystem>
#include <system_error>
#include <vector>

#include "library/LibraryFiles.h"
#include "library/LibraryMutex.h"
#include "library/RecordsManager.h"
#include "platform/foundation/NSLog.h"

namespace fs = std::filesystem;

void RecordsManager::forgetSideFile(const std::string& sideFile) {
  std::lock_guard<std::recursive_mutex> lock(libraryMutex());
  if (!innerRemindersRoot_ || !innerRemindersRoot_->childrenIsLoad()) return;
  for (auto& child : innerRemindersRoot_->children())
    if (child->reminderPropertiesPath() == sideFile) child->setNeedReload();
}

void RecordsManager::checkInvalidProperties() { checkInvalidPropertiesInFolder(remindersRoot()->fullPath()); }

void RecordsManager::checkInvalidPropertiesInFolder(const std::string& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) {
    NSLog("%@", LibraryFiles::describe(ec, folder));
    return;
  }
  std::vector<fs::path> candidates;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) {
      NSLog("%@", LibraryFiles::describe(ec, folder));
      break;
    }
    const fs::path& entry = it->path();
    if (LibraryFiles::lowercaseASCII(entry.extension().string()) != ".plist") continue;
    std::error_code tec;
    if (!it->is_regular_file(tec)) continue;  // only side files; a folder of that name is left alone
    candidates.push_back(entry);
  }
  for (const fs::path& side : candidates) {
    fs::path sound = side;
    sound.replace_extension(".aif");
    // Under the library lock, so a reminder that is being moved (its sound first, then its side
    // file) is never caught half-way.
    std::lock_guard<std::recursive_mutex> lock(libraryMutex());
    std::error_code sec;
    const bool hasSound = fs::exists(sound, sec);
    if (sec) {
      NSLog("%@", LibraryFiles::describe(sec, sound.string()));
      continue;  // kept while its sound cannot be checked
    }
    if (hasSound) continue;
    if (!fs::remove(side, sec) && sec) NSLog("%@", LibraryFiles::describe(sec, side.string()));
    forgetSideFile(side.string());
  }
}
