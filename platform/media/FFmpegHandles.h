#pragma once
// Owners of FFmpeg handles and of a file descriptor, so that every early return releases them,
// plus the one place that routes FFmpeg's own messages into the project's log.
//
// Threads: the owners are plain values used by one thread; installFFmpegLog may run on any thread
// (it installs once).
#include <unistd.h>

#include <memory>
#include <cstdarg>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace ffmpeg {

// An output context together with its I/O context (closed first; a custom one is freed with its
// buffer, its descriptor belongs to whoever made it).
struct OutputDeleter {
  void operator()(AVFormatContext* c) const {
    if (!c) return;
    if (c->pb && (c->flags & AVFMT_FLAG_CUSTOM_IO)) {
      av_freep(&c->pb->buffer);
      avio_context_free(&c->pb);
    } else if (c->pb && !(c->oformat->flags & AVFMT_NOFILE)) {
      avio_closep(&c->pb);
    }
    avformat_free_context(c);
  }
};
using OutputContext = std::unique_ptr<AVFormatContext, OutputDeleter>;

struct InputDeleter {
  void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
using InputContext = std::unique_ptr<AVFormatContext, InputDeleter>;

struct PacketDeleter {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
using Packet = std::unique_ptr<AVPacket, PacketDeleter>;

// FFmpeg's text for an error code.
std::string errorText(int code);

// Opens `path` for reading and reads its stream information. Null with `error` set on failure.
InputContext openInput(const std::string& path, std::string* error);

// FFmpeg's log callback: messages of warning level and above go to NSLog (one line each); quieter
// ones are dropped. Installed when libavutil is opened (MediaLibraries.cpp), before any FFmpeg call.
void logLine(void* avcl, int level, const char* format, va_list args);

}  // namespace ffmpeg

// A file descriptor closed by its owner. close() is async-signal-safe.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes the descriptor it holds (if any) and takes `fd`; 0 or the errno of the close.
  int reset(int fd = -1);

 private:
  int fd_ = -1;
};
