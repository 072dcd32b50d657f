#pragma once
// Where the application keeps its data. The data home is $MURMELIO_HOME, else
// $XDG_DATA_HOME/murmelio (an absolute XDG_DATA_HOME only), else ~/.local/share/murmelio. Below it:
//
//   Documents/                      the device's library root
//   Library/                        Sounds/, Trash/, read.plist, the search index, ...
//   Library/Preferences/settings.plist   the user defaults (mode 0600)
//   tmp/                            the private temporary folder (mode 0700; never a shared /tmp)
//   group/Import/                   the container shared with murmelio-import
//
// The cloud container is the folder named by $MURMELIO_CLOUD_DIR, else by the user-defaults key
// "CloudDirectory"; with neither there is no cloud container. Every answer follows the current
// environment, so tests that switch MURMELIO_HOME see the new folders at once.
//
// Paths are UTF-8 std::string without a trailing "/". Threads: any.
#include <cstddef>
#include <optional>
#include <string>

class MurmelioPaths {
 public:
  static constexpr const char* kCloudDirectoryKey = "CloudDirectory";

  static std::string homeDirectory();
  static std::string documentsDirectory();
  static std::string libraryDirectory();
  static std::string preferencesDirectory();
  static std::string settingsFile();
  static std::string temporaryDirectory();
  static std::string groupContainerDirectory();
  static std::string importDirectory();
  // The configured cloud container (it may not exist yet; callers check); nullopt when none is set.
  static std::optional<std::string> cloudContainerDirectory();

  // Creates the data home and every folder above that is missing. False (with the reason in
  // `error`) when one cannot be made; logs nothing.
  static bool createStandardDirectories(std::string* error = nullptr);
  // Removes, at start, the temporary files that writers of the application killed midway left
  // behind (atomic saves, tag writes, repairs: see TemporaryFiles). Answers how many files went.
  static size_t removeStaleTemporaryFiles();
};

// The application's private temporary folder (MurmelioPaths::temporaryDirectory).
std::string NSTemporaryDirectory();
