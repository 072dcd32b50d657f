#pragma once
// The containers this test program asked FFmpeg to open, seen at FFmpeg's door: the program defines
// avformat_open_input and avformat_find_stream_info itself (its definitions come before
// libavformat's), notes each call and hands it on to libavformat. Tells from outside whether a
// container was guessed by probing and whether packets were read for stream information.
#include <string>
#include <vector>

namespace ffmpegcalls {

struct Open {
  std::string path;
  bool demuxerGiven = false;  // false: FFmpeg guessed the container by probing
  std::string demuxer;        // the one that read the file ("" when it could not be opened)
};

// The opens of `path` and the stream-information reads of it since the program started.
std::vector<Open> opensOf(const std::string& path);
int streamInfoReadsOf(const std::string& path);

}  // namespace ffmpegcalls
