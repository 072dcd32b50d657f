/*
 * Records each call this test program makes to avformat_open_input and avformat_find_stream_info
 * by defining both functions itself. Each definition notes the call under gMutex and forwards it
 * to libavformat's own function, which next looks up once per function. opensOf and
 * streamInfoReadsOf copy those records back out, filtered by exact path.
 */
#include "FFmpegCalls.h"

extern "C" {
#include <libavformat/avformat.h>
}
#include <dlfcn.h>

#include <algorithm>
#include <mutex>
#include <string>

namespace {

// gMutex guards both record vectors, since the intercepted functions may be called on any thread.
std::mutex gMutex;
std::vector<ffmpegcalls::Open> gOpens;
std::vector<std::string> gStreamInfoReads;

// libavformat's own definition of `name`, behind this program's (where the program opens libavformat
// only at its first use, it is not behind it: it is opened here).
template <typename Function>
Function next(const char* name) {
  // RTLD_NEXT finds the next definition of the name after this object in lookup order, which is
  // libavformat's when it is already loaded.
  if (void* linked = dlsym(RTLD_NEXT, name)) return reinterpret_cast<Function>(linked);
  // The handle is static per template instantiation, so each function type opens the library at
  // most once.
  static void* library =
      dlopen(("libavformat.so." + std::to_string(LIBAVFORMAT_VERSION_MAJOR)).c_str(), RTLD_NOW | RTLD_LOCAL);
  return library ? reinterpret_cast<Function>(dlsym(library, name)) : nullptr;
}

}  // namespace

extern "C" int avformat_open_input(AVFormatContext** ps, const char* url, const AVInputFormat* fmt,
                                   AVDictionary** options) {
  // Looked up on the first call only, then reused.
  static const auto real = next<int (*)(AVFormatContext**, const char*, const AVInputFormat*, AVDictionary**)>(
      "avformat_open_input");
  // The call is forwarded before it is recorded so the demuxer name can be read from the result.
  // That name is taken only on success, when *ps points at the opened context.
  const int result = real(ps, url, fmt, options);
  std::lock_guard lock(gMutex);
  // A null url is recorded as "".
  gOpens.push_back({url ? url : "", fmt != nullptr, result >= 0 && *ps && (*ps)->iformat ? (*ps)->iformat->name : ""});
  return result;
}

extern "C" int avformat_find_stream_info(AVFormatContext* ic, AVDictionary** options) {
  static const auto real = next<int (*)(AVFormatContext*, AVDictionary**)>("avformat_find_stream_info");
  {
    std::lock_guard lock(gMutex);
    gStreamInfoReads.push_back(ic && ic->url ? ic->url : "");
  }
  return real(ic, options);
}

namespace ffmpegcalls {

std::vector<Open> opensOf(const std::string& path) {
  std::lock_guard lock(gMutex);
  std::vector<Open> found;
  // Only exact path matches are copied.
  std::copy_if(gOpens.begin(), gOpens.end(), std::back_inserter(found), [&](const Open& o) { return o.path == path; });
  return found;
}

int streamInfoReadsOf(const std::string& path) {
  std::lock_guard lock(gMutex);
  // Counts exact matches of path among the recorded urls.
  return int(std::count(gStreamInfoReads.begin(), gStreamInfoReads.end(), path));
}

}  // namespace ffmpegcalls
