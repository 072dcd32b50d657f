#include "platform/media/AudioDurationProbe.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/media/AmrReader.h"
#include "platform/media/AudioDataExtent.h"
#include "platform/media/AudioDecoder.h"

namespace {

// The length the header states, in seconds; 0 when it states none.
double statedDuration(const AVFormatContext* ctx, int stream) {
  if (stream >= 0) {
    const AVStream* st = ctx->streams[stream];
    if (st->duration != AV_NOPTS_VALUE && st->duration > 0) return double(st->duration) * av_q2d(st->time_base);
  }
  if (ctx->duration != AV_NOPTS_VALUE && ctx->duration > 0) return double(ctx->duration) / AV_TIME_BASE;
  return 0;
}

}  // namespace

double AudioDurationProbe::durationOfFile(const std::string& path) {
  // AMR states no length, and FFmpeg's decoder stops at the first comfort-noise frame: the frame
  // headers give the length.
  if (AmrReader::isAmrFile(path)) return AmrReader::durationOfFile(path);
  AVFormatContext* ctx = nullptr;
  if (avformat_open_input(&ctx, path.c_str(), nullptr, nullptr) < 0) return NAN;
  // Most demuxers know the length once the header is read; stream info is gathered only for the
  // rest (it may decode a few packets, never the whole file).
  int stream = av_find_best_stream(ctx, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  double seconds = statedDuration(ctx, stream);
  if (seconds <= 0 || stream < 0) {
    if (avformat_find_stream_info(ctx, nullptr) < 0) {
      avformat_close_input(&ctx);
      return NAN;
    }
    stream = av_find_best_stream(ctx, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (stream < 0) {
      avformat_close_input(&ctx);
      return NAN;
    }
    seconds = ctx->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE ? 0 : statedDuration(ctx, stream);
  }
  // Where all packets have one size the bytes present tell the length: a header that claims more
  // (a file cut short) is bounded by them, and a file that states none needs no decoding.
  AVPacket* first = av_packet_alloc();
  bool gotFirst = false;
  const double present = first ? audiodataextent::secondsPresent(ctx, stream, first, &gotFirst) : -1;
  av_packet_free(&first);
  avformat_close_input(&ctx);
  if (present >= 0) return seconds > 0 ? std::min(seconds, present) : present;
  if (seconds > 0) return seconds;

  // No stated length: count the decoded frames. A stream that breaks off inside its last frame
  // counts up to its last whole frame; a fault in the audio is no length at all.
  AudioDecoder decoder;
  if (!decoder.open(path)) return NAN;
  std::vector<float> block(4096 * decoder.channels());
  uint64_t frames = 0;
  while (size_t n = decoder.read(block.data(), 4096)) frames += n;
  if (decoder.status() == AudioDecoder::Status::Error) return NAN;
  return double(frames) / decoder.sampleRate();
}
