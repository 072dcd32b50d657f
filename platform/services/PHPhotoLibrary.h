#pragma once
// The photo library: an album is a folder under the user's XDG videos folder (from
// user-dirs.dirs, else ~/Videos), created on first use. Saving a video copies it into the album's
// folder under a name not yet taken there; the source file stays where it is.
//
// Album titles come from outside the library (the app's display name, settings): a title that is
// not one path component (empty, ".", "..", containing "/" or a NUL) is refused, so nothing is
// ever written outside the root.
//
// Threads: `saveVideo` returns at once and works on a thread of its own; the completion runs on
// that thread. Setting the root is for set-up (tests point it at their own folder).
#include <functional>
#include <mutex>
#include <string>

class PHPhotoLibrary {
 public:
  static PHPhotoLibrary& sharedPhotoLibrary();

  // The folder holding the albums; the XDG videos folder unless set.
  std::string root() const;
  void setRoot(std::string path);
  // Empty when the title is not one path component.
  std::string albumPath(const std::string& title) const;

  // Files the video at `videoPath` into the album `title` (made when missing) and then calls
  // `completion(success, error)`; `error` is the localized text of a failure. The copy is named
  // `name` (one path component, without extension) or, when that is empty or not one component,
  // after the video's own file.
  void saveVideo(const std::string& videoPath, const std::string& title, const std::string& name,
                 std::function<void(bool success, const std::string& error)> completion);
  // The same work done on the calling thread; the saved file's path, or empty with `error`.
  std::string saveVideoNow(const std::string& videoPath, const std::string& title, const std::string& name,
                           std::string* error);

  // The XDG videos folder of the user (user-dirs.dirs, else $HOME/Videos).
  static std::string userVideosFolder();

 private:
  mutable std::mutex mutex_;
  std::string root_;
};
