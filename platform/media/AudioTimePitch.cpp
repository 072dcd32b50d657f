/*
 * Changes the speed of interleaved float audio through a three-stage libavfilter graph: an abuffer
 * source, atempo, and an abuffersink limited to packed float. open() clamps the rate, loads the
 * library through prepare(), and has build() wire the graph. push() wraps samples in a frame with
 * a running pts. pull() copies out of sink frames and keeps a partly read frame in frame_ and
 * frameOffset_ between calls. After drain() sets ended_, the next push() frees the graph and
 * builds a new one whose pts start again at zero. Every graph call goes through one function table
 * that the loader fills.
 */
#include "platform/media/AudioTimePitch.h"

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/foundation/NSLog.h"
#include "platform/foundation/LazyLibrary.h"

namespace {

// libavfilter and the libraries only it pulls in are loaded when the first tempo filter is built
// (or prepared for), not at program start. The functions the filter calls, looked up once.
#define MURMELIO_AVFILTER_FUNCTIONS(F)                                                                 \
  F(avfilter_graph_alloc) F(avfilter_graph_create_filter) F(avfilter_get_by_name) F(avfilter_link)     \
  F(avfilter_graph_config) F(avfilter_graph_free) F(av_buffersrc_add_frame) F(av_buffersink_get_frame)

// One function pointer per name in the list, each typed from the real function's declaration, null
// until the loader finds it.
struct AvfilterFunctions {
#define MURMELIO_AVFILTER_MEMBER(name) decltype(&::name) name = nullptr;
  MURMELIO_AVFILTER_FUNCTIONS(MURMELIO_AVFILTER_MEMBER)
#undef MURMELIO_AVFILTER_MEMBER
};

AvfilterFunctions avfilterFunctions;

// FFmpeg names its library files by their major version.
LazyLibrary& avfilterLibrary() {
  // The loader chains one find() per name with &&, so it returns false at the first name that
  // find() reports missing; the trailing true closes the chain.
  static LazyLibrary library("libavfilter.so." + std::to_string(LIBAVFILTER_VERSION_MAJOR), [](LazyLibrary& lib) {
#define MURMELIO_AVFILTER_FIND(name) lib.find(avfilterFunctions.name, #name)&&
    return MURMELIO_AVFILTER_FUNCTIONS(MURMELIO_AVFILTER_FIND) true;
#undef MURMELIO_AVFILTER_FIND
  });
  return library;
}

// Only once avfilterLibrary().load() succeeded: every graph was built after that.
const AvfilterFunctions& avfilterApi() { return avfilterFunctions; }

}  // namespace

// Static and shared by every instance; it returns the loader's result on each call.
bool AudioTimePitch::prepare() { return avfilterLibrary().load(); }

bool AudioTimePitch::open(double sampleRate, uint32_t channels, double rate) {
  // Closing first means a reopen never keeps the previous graph or a half-read frame.
  close();
  sampleRate_ = sampleRate;
  channels_ = channels;
  // The clamped value is what rate() reports: 3.0 becomes 2.0 and 0.25 becomes 0.5.
  rate_ = std::clamp(rate, 0.5, 2.0);
  if (!prepare()) return false;  // logged by the loader
  // A build that fails part way can leave a graph allocated; close() frees it.
  if (!build()) {
    close();
    NSLog("Time pitch: cannot build the tempo filter");
    return false;
  }
  return true;
}

bool AudioTimePitch::build() {
  graph_ = avfilterApi().avfilter_graph_alloc();
  if (!graph_) return false;
  AVChannelLayout layout;
  av_channel_layout_default(&layout, int(channels_));
  char layoutName[64] = {0};
  av_channel_layout_describe(&layout, layoutName, sizeof layoutName);
  char args[256];
  // The time base is one tick per sample frame, which matches push() advancing pts_ by the frame
  // count. At 48000 Hz stereo this reads
  // time_base=1/48000:sample_rate=48000:sample_fmt=flt:channel_layout=stereo.
  std::snprintf(args, sizeof args, "time_base=1/%d:sample_rate=%d:sample_fmt=flt:channel_layout=%s",
                int(sampleRate_), int(sampleRate_), layoutName);
  if (avfilterApi().avfilter_graph_create_filter(&source_, avfilterApi().avfilter_get_by_name("abuffer"), "in", args, nullptr,
                                   graph_) < 0)
    return false;
  // The tempo context belongs to the graph and is freed with it, so no member keeps it.
  AVFilterContext* tempo = nullptr;
  char tempoArgs[64];
  std::snprintf(tempoArgs, sizeof tempoArgs, "tempo=%.6f", rate_);
  if (avfilterApi().avfilter_graph_create_filter(&tempo, avfilterApi().avfilter_get_by_name("atempo"), "tempo", tempoArgs,
                                   nullptr, graph_) < 0)
    return false;
  if (avfilterApi().avfilter_graph_create_filter(&sink_, avfilterApi().avfilter_get_by_name("abuffersink"), "out", nullptr,
                                   nullptr, graph_) < 0)
    return false;
  // Forcing packed float at the sink lets pull() memcpy interleaved samples straight out; the list
  // ends at AV_SAMPLE_FMT_NONE.
  const AVSampleFormat formats[] = {AV_SAMPLE_FMT_FLT, AV_SAMPLE_FMT_NONE};
  if (av_opt_set_int_list(sink_, "sample_fmts", formats, AV_SAMPLE_FMT_NONE, AV_OPT_SEARCH_CHILDREN) < 0)
    return false;
  if (avfilterApi().avfilter_link(source_, 0, tempo, 0) < 0 || avfilterApi().avfilter_link(tempo, 0, sink_, 0) < 0) return false;
  if (avfilterApi().avfilter_graph_config(graph_, nullptr) < 0) return false;
  // A rebuilt graph starts its timestamps at zero and accepts input again.
  pts_ = 0;
  ended_ = false;
  return true;
}

// Freeing the graph frees every filter context in it, so source_ and sink_ are cleared too. The
// rate, sample rate and channel count stay set, but push() refuses any input until open() runs
// again.
void AudioTimePitch::close() {
  av_frame_free(&frame_);
  frameOffset_ = 0;
  if (graph_) avfilterApi().avfilter_graph_free(&graph_);
  source_ = sink_ = nullptr;
}

bool AudioTimePitch::push(const float* samples, size_t frames) {
  if (!graph_) return false;
  if (ended_) {
    // A drained graph takes no more input: start a fresh one (keeping unread output would need
    // the old graph, so drain() is only called once its output has been pulled).
    avfilterApi().avfilter_graph_free(&graph_);
    if (!build()) return false;
  }
  AVFrame* in = av_frame_alloc();
  // The frame is one packed plane, so the copy below is frames × channels floats: 256 stereo
  // frames are 512 floats, 2048 bytes.
  in->format = AV_SAMPLE_FMT_FLT;
  in->sample_rate = int(sampleRate_);
  av_channel_layout_default(&in->ch_layout, int(channels_));
  in->nb_samples = int(frames);
  in->pts = pts_;
  pts_ += int64_t(frames);
  bool ok = av_frame_get_buffer(in, 0) >= 0;
  if (ok) {
    std::memcpy(in->data[0], samples, frames * channels_ * sizeof(float));
    ok = avfilterApi().av_buffersrc_add_frame(source_, in) >= 0;
  }
  // The source takes the frame's data reference on success; in either case only the frame shell is
  // left to free here.
  av_frame_free(&in);
  return ok;
}

void AudioTimePitch::drain() {
  if (!graph_ || ended_) return;
  // A null frame marks end of stream. ended_ is set even when that call fails, so the next push()
  // still rebuilds.
  if (avfilterApi().av_buffersrc_add_frame(source_, nullptr) < 0) NSLog("Time pitch: cannot end the stream");
  ended_ = true;
}

size_t AudioTimePitch::pull(float* out, size_t maxFrames) {
  size_t written = 0;
  // Fetches a sink frame only when none is held. A failed fetch ends the loop, whether the filter
  // needs more input or has reached the end after drain(). With a 1024-frame output and maxFrames
  // 300, one call returns 300 and keeps the frame at offset 300. The frame is freed once fully
  // copied.
  while (graph_ && written < maxFrames) {
    if (!frame_) {
      frame_ = av_frame_alloc();
      if (avfilterApi().av_buffersink_get_frame(sink_, frame_) < 0) {
        av_frame_free(&frame_);
        break;
      }
      frameOffset_ = 0;
    }
    size_t available = size_t(frame_->nb_samples) - frameOffset_;
    size_t take = std::min(available, maxFrames - written);
    std::memcpy(out + written * channels_,
                reinterpret_cast<const float*>(frame_->data[0]) + frameOffset_ * channels_,
                take * channels_ * sizeof(float));
    written += take;
    frameOffset_ += take;
    if (frameOffset_ >= size_t(frame_->nb_samples)) av_frame_free(&frame_);
  }
  return written;
}

size_t AudioTimePitch::pendingOutput() const {
  // Counts only the held frame, not output still inside the graph.
  return frame_ ? size_t(frame_->nb_samples) - frameOffset_ : 0;
}
