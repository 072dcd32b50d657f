#include "platform/media/MediaMixPlayer.h"

#include <mpv/client.h>
#include <mpv/render.h>

#include <chrono>
#include <string>
#include <string_view>

#include "platform/foundation/NSLog.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/AudioDevice.h"
#include "platform/foundation/LazyLibrary.h"

namespace {

// libmpv and the hundreds of libraries under it are loaded when the first player opens, not at
// program start. The functions the player calls, looked up once.
#define MURMELIO_MPV_FUNCTIONS(F)                                                                       \
  F(mpv_create) F(mpv_set_option_string) F(mpv_initialize) F(mpv_error_string) F(mpv_render_context_create) \
  F(mpv_render_context_set_update_callback) F(mpv_command) F(mpv_wait_event) F(mpv_get_property)         \
  F(mpv_get_property_string) F(mpv_free) F(mpv_set_property) F(mpv_render_context_render)                \
  F(mpv_render_context_update) F(mpv_render_context_free) F(mpv_terminate_destroy)

struct MpvFunctions {
#define MURMELIO_MPV_MEMBER(name) decltype(&::name) name = nullptr;
  MURMELIO_MPV_FUNCTIONS(MURMELIO_MPV_MEMBER)
#undef MURMELIO_MPV_MEMBER
};

MpvFunctions mpvFunctions;

// The library file of the client API these headers describe: its major version is the soname's.
LazyLibrary& mpvLibrary() {
  static LazyLibrary library("libmpv.so." + std::to_string(MPV_CLIENT_API_VERSION >> 16), [](LazyLibrary& lib) {
#define MURMELIO_MPV_FIND(name) lib.find(mpvFunctions.name, #name)&&
    return MURMELIO_MPV_FUNCTIONS(MURMELIO_MPV_FIND) true;
#undef MURMELIO_MPV_FIND
  });
  return library;
}

// Only after mpvLibrary().load() succeeded: every player with a handle has seen that.
const MpvFunctions& mpvApi() { return mpvFunctions; }

bool flagProperty(mpv_handle* mpv, const char* name) {
  int value = 0;
  return mpvApi().mpv_get_property(mpv, name, MPV_FORMAT_FLAG, &value) >= 0 && value != 0;
}

double doubleProperty(mpv_handle* mpv, const char* name) {
  double value = 0;
  return mpvApi().mpv_get_property(mpv, name, MPV_FORMAT_DOUBLE, &value) >= 0 ? value : 0.0;
}

int64_t intProperty(mpv_handle* mpv, const std::string& name) {
  int64_t value = 0;
  return mpvApi().mpv_get_property(mpv, name.c_str(), MPV_FORMAT_INT64, &value) >= 0 ? value : 0;
}

std::string stringProperty(mpv_handle* mpv, const std::string& name) {
  char* value = mpvApi().mpv_get_property_string(mpv, name.c_str());
  std::string out = value ? value : "";
  mpvApi().mpv_free(value);
  return out;
}

}  // namespace

std::shared_ptr<MediaMixPlayer> MediaMixPlayer::playerWithURL(const std::string& url, double openTimeoutSeconds) {
  auto player = std::make_shared<MediaMixPlayer>();
  player->open(url, openTimeoutSeconds);
  return player;
}

MediaMixPlayer::~MediaMixPlayer() {
  // The render context goes first: once it is freed libmpv calls no update callback any more.
  if (render_) mpvApi().mpv_render_context_free(render_);
  if (mpv_) mpvApi().mpv_terminate_destroy(mpv_);
}

bool MediaMixPlayer::fail(const std::string& url, const std::string& why) {
  status_ = Status::Failed;
  error_ = why;
  NSLog("The media %@ cannot be played: %@", url, why);
  return false;
}

bool MediaMixPlayer::open(const std::string& url, double timeoutSeconds) {
  if (!mpvLibrary().load()) return fail(url, mpvLibrary().error());
  mpv_ = mpvApi().mpv_create();
  if (!mpv_) return fail(url, "the media player could not be created");
  // A player for one file, quiet and without any of the stand-alone player's extras; it starts
  // paused and keeps the last picture at the end instead of unloading.
  // Never waits for the back end's probe: a server that has not answered yet may still do so.
  const bool sound = AudioDevice::knownBackend().value_or(AudioDevice::Backend::PulseAudio) == AudioDevice::Backend::PulseAudio;
  const std::pair<const char*, const char*> options[] = {
      {"config", "no"},         {"terminal", "no"},          {"input-default-bindings", "no"},
      {"input-vo-keyboard", "no"}, {"osc", "no"},            {"load-scripts", "no"},
      {"ytdl", "no"},           {"vo", "libmpv"},            {"hwdec", "no"},
      {"ao", sound ? "pulse" : "null"}, {"audio-client-name", "Murmelio"},
      {"audio-display", "no"},  {"idle", "yes"},             {"keep-open", "yes"},
      {"pause", "yes"},         {"sub-auto", "no"},
  };
  for (const auto& [name, value] : options) mpvApi().mpv_set_option_string(mpv_, name, value);
  if (int err = mpvApi().mpv_initialize(mpv_); err < 0) return fail(url, mpvApi().mpv_error_string(err));

  mpv_render_param params[] = {{MPV_RENDER_PARAM_API_TYPE, const_cast<char*>(MPV_RENDER_API_TYPE_SW)},
                               {MPV_RENDER_PARAM_INVALID, nullptr}};
  if (int err = mpvApi().mpv_render_context_create(&render_, mpv_, params); err < 0) {
    render_ = nullptr;
    return fail(url, mpvApi().mpv_error_string(err));
  }
  frameSignal_ = std::make_unique<FrameSignal>();
  frameSignal_->player = weak_from_this();
  mpvApi().mpv_render_context_set_update_callback(render_, &MediaMixPlayer::onRenderUpdate, frameSignal_.get());

  const char* command[] = {"loadfile", url.c_str(), nullptr};
  if (int err = mpvApi().mpv_command(mpv_, command); err < 0) return fail(url, mpvApi().mpv_error_string(err));

  // Wait for the header to be read (or the file to be refused). A playlist file expands into its
  // entries first (a redirect), so only an error ends the wait early.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
  for (;;) {
    const double left = std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return fail(url, "the media did not open in time");
    mpv_event* event = mpvApi().mpv_wait_event(mpv_, left);
    if (event->event_id == MPV_EVENT_FILE_LOADED) break;
    if (event->event_id == MPV_EVENT_SHUTDOWN) return fail(url, "the media player shut down");
    if (event->event_id == MPV_EVENT_END_FILE) {
      auto* end = static_cast<mpv_event_end_file*>(event->data);
      if (end->reason == MPV_END_FILE_REASON_ERROR) return fail(url, mpvApi().mpv_error_string(end->error));
      if (end->reason != MPV_END_FILE_REASON_REDIRECT) return fail(url, "the media ended before it opened");
    }
  }
  readTracks();
  if (!hasVideo_ && intProperty(mpv_, "track-list/count") == 0) return fail(url, "the file holds no sound or picture");
  status_ = Status::ReadyToPlay;
  return true;
}

void MediaMixPlayer::readTracks() {
  const int64_t count = intProperty(mpv_, "track-list/count");
  for (int64_t i = 0; i < count; ++i) {
    const std::string track = "track-list/" + std::to_string(i) + "/";
    if (stringProperty(mpv_, track + "type") != "video") continue;
    if (flagProperty(mpv_, (track + "albumart").c_str())) continue;  // a song's cover is no video
    hasVideo_ = true;
    break;
  }
}

void MediaMixPlayer::drainEvents() const {
  if (!mpv_) return;
  for (mpv_event* event = mpvApi().mpv_wait_event(mpv_, 0); event->event_id != MPV_EVENT_NONE; event = mpvApi().mpv_wait_event(mpv_, 0))
    if (event->event_id == MPV_EVENT_PLAYBACK_RESTART) restarting_ = false;
}

void MediaMixPlayer::play() {
  if (status_ != Status::ReadyToPlay) return;
  drainEvents();
  // At the end the picture stays: start again from the beginning.
  if (flagProperty(mpv_, "eof-reached")) {
    const char* command[] = {"seek", "0", "absolute", nullptr};
    restarting_ = mpvApi().mpv_command(mpv_, command) >= 0;
  }
  int paused = 0;
  mpvApi().mpv_set_property(mpv_, "pause", MPV_FORMAT_FLAG, &paused);
}

void MediaMixPlayer::pause() {
  if (status_ != Status::ReadyToPlay) return;
  int paused = 1;
  mpvApi().mpv_set_property(mpv_, "pause", MPV_FORMAT_FLAG, &paused);
}

float MediaMixPlayer::rate() const {
  if (status_ != Status::ReadyToPlay) return 0.0f;
  drainEvents();
  if (flagProperty(mpv_, "pause") || flagProperty(mpv_, "idle-active")) return 0.0f;
  if (!restarting_ && flagProperty(mpv_, "eof-reached")) return 0.0f;
  return static_cast<float>(doubleProperty(mpv_, "speed"));
}

double MediaMixPlayer::currentTime() const { return status_ == Status::ReadyToPlay ? doubleProperty(mpv_, "time-pos") : 0.0; }

double MediaMixPlayer::duration() const { return status_ == Status::ReadyToPlay ? doubleProperty(mpv_, "duration") : 0.0; }

bool MediaMixPlayer::renderFrame(unsigned char* pixels, int width, int height, size_t stride) {
  if (!render_ || status_ != Status::ReadyToPlay || width <= 0 || height <= 0 || !pixels) return false;
  if (stride < static_cast<size_t>(width) * 4 || stride % 4 != 0) return false;
  int size[2] = {width, height};
  // Cairo's RGB24 on a little-endian machine: blue, green, red, unused, in address order.
  char format[] = "bgr0";
  mpv_render_param params[] = {{MPV_RENDER_PARAM_SW_SIZE, size},
                               {MPV_RENDER_PARAM_SW_FORMAT, format},
                               {MPV_RENDER_PARAM_SW_STRIDE, &stride},
                               {MPV_RENDER_PARAM_SW_POINTER, pixels},
                               {MPV_RENDER_PARAM_INVALID, nullptr}};
  return mpvApi().mpv_render_context_render(render_, params) >= 0;
}

// libmpv's thread: hand the news to the main queue, once until it has been taken. Nothing here
// keeps the player alive (its last owner is on the main thread, which frees the render context,
// and with it this callback, before the signal goes).
void MediaMixPlayer::onRenderUpdate(void* context) {
  auto* signal = static_cast<FrameSignal*>(context);
  if (signal->pending.exchange(true)) return;
  std::weak_ptr<MediaMixPlayer> target = signal->player;
  dispatch_async_main([target] {
    if (auto me = target.lock()) me->frameReady();
  });
}

void MediaMixPlayer::frameReady() {
  frameSignal_->pending = false;
  if (!render_) return;
  auto protector = shared_from_this();
  if (mpvApi().mpv_render_context_update(render_) & MPV_RENDER_UPDATE_FRAME) {
    ++framesAnnounced_;
    if (frameCallback_) frameCallback_();
  }
}
