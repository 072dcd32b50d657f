#pragma once
// The cloud container: a plain folder (named by $MURMELIO_CLOUD_DIR) that the user's own sync
// client keeps in step with their other machines. Its "Documents" folder is the library's cloud
// root. Every file in it counts as downloaded and uploaded, because the sync client, not this
// application, moves the bytes; without a configured container every cloud path is inert.
//
// Threads: cloudCheck starts a thread of its own that touches only files of the container; the
// other members may be called from any thread.
#include <functional>
#include <optional>
#include <string>

class CloudHelper {
 public:
  static CloudHelper& shared();

  // The container folder, or nullopt when none is configured or it is not a directory.
  std::optional<std::string> containerURL() const;
  // The container's "Documents" folder (created when missing), or nullopt without a container.
  std::optional<std::string> cloudContainer() const;
  // Starts a thread running cloudCheckThread.
  void cloudCheck();
  void cloudCheckThread();
  // Moves supported files from the container's top folder into "Documents" (unique names).
  void upgrade();
  // Visits every file below `folder` (the sync client has them all; errors are logged). Links to
  // folders are not followed.
  void documentCheck(const std::string& folder);
  // Whether the file is on this machine: always, for a plain folder.
  bool downloadFileIfNotAvailable(const std::string& path) const;
  // Whether the file has been uploaded: always, the sync client owns that.
  bool fileIsUploaded(const std::string& path) const;
  // Tests: the answer of fileIsUploaded for a path, as a sync client that is behind would give
  // it; null restores "always".
  static void setUploadStateForTesting(std::function<bool(const std::string& path)> answer);

 private:
  CloudHelper() = default;
};
