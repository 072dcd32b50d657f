#pragma once
// The player of a recording's background media given by path or address: music or a video, played
// by libmpv, which is loaded when the first player opens (without it every player fails and says
// why). Its sound goes to the sound server's default output (no sound at all on the virtual
// devices, which tests use); its pictures are rendered on request by libmpv's software renderer
// into a 32-bit pixel buffer (Cairo's RGB24 layout), which the player view draws.
//
// Opening waits until libmpv has read the media's header, so a file that is missing or cannot be
// decoded is known at once: status() is Failed and error() says why (one log line).
//
// Threads: every method on the main thread. libmpv decodes and plays on threads of its own; the
// new-frame callback is handed to the main queue (at most one hand-over pending at a time).
#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

struct mpv_handle;
struct mpv_render_context;

class MediaMixPlayer : public std::enable_shared_from_this<MediaMixPlayer> {
 public:
  // Never null: media that cannot be opened gives a player with status Failed that never plays.
  // Opening gives up after `openTimeoutSeconds` (a stream that does not answer).
  static std::shared_ptr<MediaMixPlayer> playerWithURL(const std::string& url, double openTimeoutSeconds = 10.0);
  ~MediaMixPlayer();
  MediaMixPlayer(const MediaMixPlayer&) = delete;
  MediaMixPlayer& operator=(const MediaMixPlayer&) = delete;

  enum class Status { ReadyToPlay, Failed };
  Status status() const { return status_; }
  // Why opening failed; empty when ready.
  const std::string& error() const { return error_; }

  void play();
  void pause();
  // 1 while playing, 0 while paused, after the media's end or when it failed.
  float rate() const;
  // Whether the media has a moving picture (cover art of a song does not count).
  bool hasVideo() const { return hasVideo_; }
  double currentTime() const;
  double duration() const;

  // Called on the main thread whenever libmpv has a new picture to show.
  void setFrameCallback(std::function<void()> callback) { frameCallback_ = std::move(callback); }
  // Renders the current picture, scaled to fit with black bars, into `pixels` (width × height
  // pixels of 4 bytes, rows `stride` bytes apart, a multiple of 4). False (buffer untouched) when
  // the player failed, the size is empty or libmpv refused.
  bool renderFrame(unsigned char* pixels, int width, int height, size_t stride);
  // How many pictures libmpv announced since opening.
  unsigned framesAnnounced() const { return framesAnnounced_; }

  // The constructor only stores; use playerWithURL.
  MediaMixPlayer() = default;

 private:
  bool open(const std::string& url, double timeoutSeconds);
  bool fail(const std::string& url, const std::string& why);
  void readTracks();
  void drainEvents() const;
  void frameReady();
  static void onRenderUpdate(void* context);

  mpv_handle* mpv_ = nullptr;
  mpv_render_context* render_ = nullptr;
  Status status_ = Status::Failed;
  std::string error_;
  bool hasVideo_ = false;
  // play() after the end seeks to the start; until libmpv reports the restart, the end flag it
  // still shows is stale.
  mutable bool restarting_ = false;
  std::function<void()> frameCallback_;
  unsigned framesAnnounced_ = 0;
  // The context of libmpv's update callback; it outlives the render context.
  struct FrameSignal {
    std::weak_ptr<MediaMixPlayer> player;  // read only on the main thread
    std::atomic<bool> pending{false};
  };
  std::unique_ptr<FrameSignal> frameSignal_;
};
