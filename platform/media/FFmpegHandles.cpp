/*
 * Gives FFmpeg error text, opens inputs with their stream info, forwards FFmpeg log lines, and
 * closes file descriptors for UniqueFd.
 */
#include "platform/media/FFmpegHandles.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>

extern "C" {
#include <libavutil/log.h>
}

#include "platform/foundation/NSLog.h"

namespace ffmpeg {

std::string errorText(int code) {
  // Zero-filling keeps the text terminated even when av_strerror writes nothing.
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

InputContext openInput(const std::string& path, std::string* error) {
  AVFormatContext* raw = nullptr;
  int rc = avformat_open_input(&raw, path.c_str(), nullptr, nullptr);
  // Wrapping before the stream-info read means that read's failure also closes the input.
  InputContext ctx(raw);
  if (rc >= 0) rc = avformat_find_stream_info(ctx.get(), nullptr);
  if (rc < 0) {
    if (error) *error = errorText(rc);
    return nullptr;
  }
  return ctx;
}

void logLine(void* avcl, int level, const char* format, va_list args) {
  // In FFmpeg a higher level is quieter, so only warnings, errors and worse pass.
  if (level > AV_LOG_WARNING) return;
  char line[1024];
  int prefix = 1;
  av_log_format_line2(avcl, level, format, args, line, sizeof line, &prefix);
  std::string text(line);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  if (!text.empty()) NSLog("FFmpeg: %@", text);
}

}  // namespace ffmpeg

int UniqueFd::reset(int fd) {
  int old = fd_;
  // fd_ holds the new descriptor even when closing the old one fails.
  fd_ = fd;
  if (old < 0) return 0;
  return ::close(old) == 0 ? 0 : errno;
}
