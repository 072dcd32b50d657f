/*
 * Lists the user's songs: it picks the music folder from the environment, the user-dirs file or
 * the home folder, walks it recursively, keeps files with a known audio extension and titles each
 * from its tags. Nothing is cached, so each call, songsWithTitle included, rescans the whole
 * folder.
 */
#include "shell/MusicLibrary.h"

#include <taglib/fileref.h>
#include <taglib/tag.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {
bool isAudio(const fs::path& path) {
  std::string ext = path.extension().string();
  // Lower-cased so "Song.MP3" matches ".mp3".
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  for (const char* known : {".mp3", ".m4a", ".aac", ".flac", ".ogg", ".oga", ".opus", ".wav", ".aif", ".aiff"})
    if (ext == known) return true;
  return false;
}

std::string home() {
  const char* h = std::getenv("HOME");
  return h ? h : "";
}

// The MUSIC line of user-dirs.dirs: XDG_MUSIC_DIR="$HOME/Music".
std::string userDirsMusic() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  fs::path file = (config && *config) ? fs::path(config) : fs::path(home()) / ".config";
  std::ifstream in(file / "user-dirs.dirs");
  for (std::string line; std::getline(in, line);) {
    const std::string key = "XDG_MUSIC_DIR=\"";
    // The first line starting with the key and ending in a quote wins; an empty line fails the
    // prefix test before back() is read.
    if (line.rfind(key, 0) != 0 || line.back() != '"') continue;
    std::string value = line.substr(key.size(), line.size() - key.size() - 1);
    // With HOME=/h, "$HOME/Music" becomes "/h/Music".
    if (value.rfind("$HOME", 0) == 0) value = home() + value.substr(5);
    return value;
  }
  return {};
}
}  // namespace

std::string MusicLibrary::musicFolder() {
  if (const char* dir = std::getenv("XDG_MUSIC_DIR"); dir && *dir) return dir;
  if (std::string dir = userDirsMusic(); !dir.empty()) return dir;
  return home() + "/Music";
}

std::vector<std::shared_ptr<MPMediaItem>> MusicLibrary::songs() {
  std::vector<std::shared_ptr<MPMediaItem>> items;
  std::error_code ec;
  const auto options = fs::directory_options::skip_permission_denied;
  // The walk ends at the first error, keeping the songs found so far; unreadable directories are
  // skipped instead of stopping it.
  for (fs::recursive_directory_iterator it(musicFolder(), options, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file(ec) || !isAudio(it->path())) continue;
    std::string title;
    TagLib::FileRef file(it->path().c_str());
    if (!file.isNull() && file.tag()) title = file.tag()->title().to8Bit(true);
    // Without a readable title tag, "01 Intro.flac" is titled "01 Intro".
    if (title.empty()) title = it->path().stem().string();
    items.push_back(std::make_shared<MPMediaItem>(title, it->path()));
  }
  std::sort(items.begin(), items.end(), [](const auto& a, const auto& b) {
    // Equal titles fall back to path order, so the result does not depend on walk order.
    return a->title() != b->title() ? a->title() < b->title() : a->assetURL() < b->assetURL();
  });
  return items;
}

std::vector<std::shared_ptr<MPMediaItem>> MusicLibrary::songsWithTitle(const std::string& title) {
  auto all = songs();
  std::erase_if(all, [&](const auto& item) { return item->title() != title; });
  return all;
}
