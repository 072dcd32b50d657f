/*
 * Finds the cloud container and moves supported files from its top level into its Documents
 * folder, then walks Documents recursively and asks for each file to be downloaded. This runs on a
 * detached thread that cloudCheck starts. containerURL answers only an existing directory;
 * cloudContainer also creates Documents. Upload state answers true unless a test answer is set
 * under a mutex.
 */
#include "library/CloudHelper.h"

#include <filesystem>
#include <mutex>
#include <system_error>

#include "library/Helper.h"
#include "library/LibraryFiles.h"
#include "library/RecordsManager.h"
#include "platform/foundation/MurmelioPaths.h"
#include "platform/foundation/NSLog.h"
#include "platform/foundation/NSThread.h"

namespace fs = std::filesystem;

CloudHelper& CloudHelper::shared() {
  static CloudHelper helper;
  return helper;
}

// No configured directory, a failed check or a path that is not a directory all answer nullopt;
// the error code is dropped.
std::optional<std::string> CloudHelper::containerURL() const {
  auto dir = MurmelioPaths::cloudContainerDirectory();
  if (!dir) return std::nullopt;
  std::error_code ec;
  if (!fs::is_directory(*dir, ec)) return std::nullopt;
  return dir;
}

std::optional<std::string> CloudHelper::cloudContainer() const {
  auto container = containerURL();
  if (!container) return std::nullopt;
  std::string documents = *container + "/Documents";
  // If Documents cannot be created, nullopt makes both upgrade and the document walk do nothing.
  if (!Helper::shared().createDirectoryAtPathIfNotExists(documents)) return std::nullopt;
  return documents;
}

void CloudHelper::cloudCheck() {
  // cloudCheck returns at once; the upgrade and the walk run in order on the new thread.
  NSThread::detachNewThreadWithBlock([] { CloudHelper::shared().cloudCheckThread(); });
}

void CloudHelper::cloudCheckThread() {
  upgrade();
  if (auto documents = cloudContainer()) documentCheck(*documents);
}

void CloudHelper::upgrade() {
  auto container = containerURL();
  if (!container) return;
  auto documents = cloudContainer();
  if (!documents) return;
  std::error_code ec;
  fs::directory_iterator it(*container, ec);
  if (ec) {
    NSLog("%@", LibraryFiles::describe(ec, *container));
    return;
  }
  // A failed step is logged and ends the loop; files already moved stay moved.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) {
      NSLog("%@", LibraryFiles::describe(ec, *container));
      break;
    }
    std::error_code sec;
    // Only regular files at the top level are moved, so Documents, being a directory, is never
    // moved into itself.
    if (!it->is_regular_file(sec)) continue;
    std::string name = it->path().filename().string();
    // downloadFileIfNotAvailable answers true here, so only the supported-file test filters. The
    // target name in Documents goes through Helper::uniquePath.
    if (!downloadFileIfNotAvailable(it->path().string()) || !RecordsManager::isSupportedFile(name)) continue;
    LibraryFiles::moveItem(it->path().string(), Helper::shared().uniquePath(*documents + "/" + name));
  }
}

void CloudHelper::documentCheck(const std::string& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) {
    NSLog("%@", LibraryFiles::describe(ec, folder));
    return;
  }
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) {
      NSLog("%@", LibraryFiles::describe(ec, folder));
      break;
    }
    // An entry whose type cannot be read is treated as a file and handed to the download request.
    std::error_code sec;
    if (it->is_directory(sec) && !it->is_symlink(sec))  // a linked folder may lead back up
      documentCheck(it->path().string());
    else
      downloadFileIfNotAvailable(it->path().string());
  }
}

// Always answers true without looking at the path.
bool CloudHelper::downloadFileIfNotAvailable(const std::string&) const { return true; }

namespace {
std::mutex uploadStateMutex;
std::function<bool(const std::string&)> uploadStateForTesting;
}  // namespace

// A test answer, when set, decides; otherwise every path counts as uploaded.
bool CloudHelper::fileIsUploaded(const std::string& path) const {
  std::lock_guard lock(uploadStateMutex);
  return uploadStateForTesting ? uploadStateForTesting(path) : true;
}

void CloudHelper::setUploadStateForTesting(std::function<bool(const std::string&)> answer) {
  std::lock_guard lock(uploadStateMutex);
  uploadStateForTesting = std::move(answer);
}
