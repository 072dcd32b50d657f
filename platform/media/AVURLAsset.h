#pragma once
// The asset of one media file. Its audio track is the file's best audio stream (one track), and
// its duration is the one the container states, bounded by the decoder; a file with video only,
// a file that is not media and a missing file have no audio track.
//
// Threads: created on any thread; the file is probed in URLAssetWithURL and not kept open.
#include <memory>
#include <string>

#include "platform/media/AVAsset.h"

class AVURLAsset : public AVAsset {
 public:
  // `path` is a file path (the application's file URLs are paths here). Never null.
  static std::shared_ptr<AVURLAsset> URLAssetWithURL(const std::string& path);
  const std::string& URL() const { return path_; }
  bool hasVideo() const { return hasVideo_; }

 private:
  explicit AVURLAsset(std::string path) : path_(std::move(path)) {}
  void load();
  std::string path_;
  bool hasVideo_ = false;
};
