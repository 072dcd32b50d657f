/*
 * Files videos into album folders under a root that defaults to the user's XDG videos folder.
 * saveVideoNow checks the title through albumPath, creates the album folder, and copies the source
 * under the first free name. It cuts that name so it fits in 255 bytes. saveVideo does the same
 * work on a detached thread. root_ is read and set under mutex_.
 */
#include "platform/services/PHPhotoLibrary.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/foundation/NSLog.h"
#include "platform/foundation/NSThread.h"

namespace fs = std::filesystem;

namespace {
// An unset variable reads as empty text.
std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}
}  // namespace

PHPhotoLibrary& PHPhotoLibrary::sharedPhotoLibrary() {
  static PHPhotoLibrary library;
  return library;
}

std::string PHPhotoLibrary::userVideosFolder() {
  const std::string home = env("HOME");
  std::string config = env("XDG_CONFIG_HOME");
  if (config.empty()) config = home + "/.config";
  std::ifstream in(config + "/user-dirs.dirs");
  for (std::string line; std::getline(in, line);) {
    const std::string key = "XDG_VIDEOS_DIR=\"";
    // The prefix test fails on an empty line, so back is never read from one. Example:
    // XDG_VIDEOS_DIR="$HOME/Films" gives HOME followed by /Films; a value that is not absolute is
    // skipped.
    if (line.rfind(key, 0) != 0 || line.back() != '"') continue;
    std::string value = line.substr(key.size(), line.size() - key.size() - 1);
    if (value.rfind("$HOME", 0) == 0) value = home + value.substr(5);
    if (!value.empty() && value[0] == '/') return value;
  }
  // With HOME unset this gives /Videos.
  return home + "/Videos";
}

std::string PHPhotoLibrary::root() const {
  std::lock_guard lock(mutex_);
  return root_.empty() ? userVideosFolder() : root_;
}

void PHPhotoLibrary::setRoot(std::string path) {
  std::lock_guard lock(mutex_);
  root_ = std::move(path);
}

std::string PHPhotoLibrary::albumPath(const std::string& title) const {
  if (title.empty() || title == "." || title == ".." || title.find('/') != std::string::npos ||
      title.find('\0') != std::string::npos)
    return "";
  return root() + "/" + title;
}

namespace {

// `stem` cut (at a character's end) so that `tail` more bytes still make a name of at most 255 bytes.
std::string fitted(const std::string& stem, size_t tail) {
  constexpr size_t kMaxName = 255;
  if (stem.size() + tail <= kMaxName) return stem;
  // Bytes of the form 10xxxxxx continue a UTF-8 character, so stepping back over them cuts just
  // before a character's first byte. Example: a 300-byte stem with tail 6 is cut at byte 249 or
  // earlier; a tail of 255 or more leaves an empty stem.
  size_t end = tail < kMaxName ? kMaxName - tail : 0;
  while (end > 0 && (static_cast<unsigned char>(stem[end]) & 0xC0) == 0x80) --end;
  return stem.substr(0, end);
}

}  // namespace

std::string PHPhotoLibrary::saveVideoNow(const std::string& videoPath, const std::string& title, const std::string& name,
                                         std::string* error) {
  auto failed = [&](const std::string& text) {
    if (error) *error = text;
    return std::string();
  };
  const std::string album = albumPath(title);
  if (album.empty()) return failed("The album name \"" + title + "\" is not valid");
  std::error_code ec;
  if (!fs::is_regular_file(videoPath, ec)) return failed("The video " + videoPath + " does not exist");
  fs::create_directories(album, ec);
  if (ec || !fs::is_directory(album)) return failed("Cannot create the album " + album);
  const fs::path source(videoPath);
  const bool nameIsOneComponent = !name.empty() && name != "." && name != ".." &&
                                  name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
  const std::string stem = nameIsOneComponent ? name : source.stem().string();
  const std::string extension = source.extension().string();
  // Names tried are stem.ext, then stem 1.ext, stem 2.ext and on, each stem fitted to the bytes
  // its number and extension leave.
  for (int n = 0; n < 10000; ++n) {
    const std::string number = n == 0 ? std::string() : " " + std::to_string(n);
    const fs::path target = fs::path(album) / (fitted(stem, number.size() + extension.size()) + number + extension);
    // copy_file with skip_existing never replaces a video already in the album.
    if (fs::exists(target, ec)) continue;
    // skip_existing returns false without an error when the target appeared after the exists
    // check; the loop then tries the next number.
    if (fs::copy_file(source, target, fs::copy_options::skip_existing, ec) && !ec) return target.string();
    if (ec) return failed("Cannot save the video into " + album + ": " + ec.message());
  }
  return failed("The album " + album + " has no free name for the video");
}

void PHPhotoLibrary::saveVideo(const std::string& videoPath, const std::string& title, const std::string& name,
                               std::function<void(bool, const std::string&)> completion) {
  // The strings and completion are copied into the detached thread, so the call returns before any
  // copying of the video starts.
  NSThread::detachNewThreadWithBlock([this, videoPath, title, name, completion] {
    std::string error;
    const bool ok = !saveVideoNow(videoPath, title, name, &error).empty();
    if (completion) completion(ok, error);
  });
}
