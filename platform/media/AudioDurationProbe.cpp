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

// How far a stated length may exceed what the bytes hold at the stated bit rate before the data is
// counted instead: a fifth more, and half a second.
constexpr double kDataMargin = 1.2;
constexpr double kDataSlack = 0.5;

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

bool AudioDurationProbe::claimsMoreThanTheDataHolds(const AVFormatContext* ctx, int stream, double seconds) {
  if (!ctx || !ctx->pb || stream < 0 || unsigned(stream) >= ctx->nb_streams || seconds <= 0) return false;
  const int64_t bitRate = ctx->streams[stream]->codecpar->bit_rate > 0 ? ctx->streams[stream]->codecpar->bit_rate
                                                                         : ctx->bit_rate;
  const int64_t fileSize = avio_size(ctx->pb);
  if (bitRate <= 0 || fileSize <= 0) return false;
  // The whole file counts as data (headers and tags are small): only a clear excess is a claim. The
  // margin covers a variable bit rate whose average the header states.
  const double holds = double(fileSize) * 8 / double(bitRate);
  return seconds > holds * kDataMargin + kDataSlack;
}

double AudioDurationProbe::packetDuration(const std::string& path, int stream) {
  AVFormatContext* ctx = nullptr;
  if (avformat_open_input(&ctx, path.c_str(), nullptr, nullptr) < 0) return 0;
  // Raw streams (ADTS) time their packets only once the stream's parameters are known.
  if (avformat_find_stream_info(ctx, nullptr) < 0) {
    avformat_close_input(&ctx);
    return 0;
  }
  AVPacket* pkt = av_packet_alloc();
  int64_t total = 0;
  bool complete = pkt != nullptr && unsigned(stream) < ctx->nb_streams;
  while (complete && av_read_frame(ctx, pkt) >= 0) {
    if (pkt->stream_index == stream) {
      if (pkt->duration > 0)
        total += pkt->duration;
      else
        complete = false;
    }
    av_packet_unref(pkt);
  }
  const double seconds = complete ? double(total) * av_q2d(ctx->streams[stream]->time_base) : 0;
  av_packet_free(&pkt);
  avformat_close_input(&ctx);
  return seconds;
}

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
  const bool claimsMore = present < 0 && claimsMoreThanTheDataHolds(ctx, stream, seconds);
  avformat_close_input(&ctx);
  if (present >= 0) return seconds > 0 ? std::min(seconds, present) : present;
  // A compressed stream whose header states more than its bytes can hold at its bit rate (an MP3
  // cut short under its Xing header): its packets tell what is there.
  if (claimsMore) {
    const double counted = packetDuration(path, stream);
    if (counted > 0) return std::min(seconds, counted);
  }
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
