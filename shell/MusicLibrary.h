#pragma once
// The user's music collection: the audio files below the XDG music folder, titled from their tags
// (TagLib; the file name without extension when a file has no title).
//
// The folder is $XDG_MUSIC_DIR, else the MUSIC entry of ~/.config/user-dirs.dirs, else ~/Music.
//
// Threads: any; each call reads the folder anew.
#include <memory>
#include <string>
#include <vector>

#include "platform/uikit/MPMediaItem.h"

class MusicLibrary {
 public:
  static std::string musicFolder();
  // Every song, ordered by title (then path).
  static std::vector<std::shared_ptr<MPMediaItem>> songs();
  // The songs whose title equals `title` (the media query filtered on the title).
  static std::vector<std::shared_ptr<MPMediaItem>> songsWithTitle(const std::string& title);
};
