#pragma once
// Changes the speed of interleaved float audio and keeps its pitch (libavfilter atempo, which
// takes 0.5..2 in one stage; other rates are clamped to that range). libavfilter is loaded at the
// first open() or prepare(), not at program start.
//
// Threads: one thread at a time (the output queue's render path, under the queue's lock). The
// filter graph allocates frames inside FFmpeg. prepare() may run on any thread.
#include <cstddef>
#include <cstdint>

struct AVFilterGraph;
struct AVFilterContext;
struct AVFrame;

class AudioTimePitch {
 public:
  AudioTimePitch() = default;
  ~AudioTimePitch() { close(); }
  AudioTimePitch(const AudioTimePitch&) = delete;
  AudioTimePitch& operator=(const AudioTimePitch&) = delete;

  // Loads libavfilter if that has not happened yet (tens of milliseconds, once): whoever turns a
  // rate change on calls it first, so that the render path never waits for the loader. False (and
  // logged once) when the library cannot be loaded; open() then fails too.
  static bool prepare();
  // Builds the filter; false on failure (logged).
  bool open(double sampleRate, uint32_t channels, double rate);
  void close();
  bool isOpen() const { return graph_ != nullptr; }
  double rate() const { return rate_; }

  // Hands `frames` frames to the filter.
  bool push(const float* samples, size_t frames);
  // Ends the stream so that pull() returns everything still held; the next push starts afresh.
  void drain();
  // Takes up to `maxFrames` processed frames; returns how many.
  size_t pull(float* out, size_t maxFrames);
  // Frames the filter has produced but pull() has not yet returned.
  size_t pendingOutput() const;

 private:
  bool build();
  AVFilterGraph* graph_ = nullptr;
  AVFilterContext* source_ = nullptr;
  AVFilterContext* sink_ = nullptr;
  AVFrame* frame_ = nullptr;   // a pulled frame not yet fully returned
  size_t frameOffset_ = 0;
  double sampleRate_ = 0;
  uint32_t channels_ = 0;
  double rate_ = 1;
  int64_t pts_ = 0;
  bool ended_ = false;
};
