#include "platform/media/AudioDurationProbe.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/intreadwrite.h>
}

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/foundation/ProcessEnd.h"
#include "platform/media/AmrReader.h"
#include "platform/media/AudioDataExtent.h"
#include "platform/media/AudioDecoder.h"
#include "platform/media/MpegAudioFrame.h"
#include "platform/media/SampleFileHeader.h"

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

std::atomic<uint64_t> gProbedReads{0};
std::atomic<bool> gAbandoned{false};

// A file as it is now: another file at the path, or the file changed, is another identity.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  int64_t modified = 0;
  bool operator==(const FileIdentity&) const = default;
};

std::optional<FileIdentity> identityOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileIdentity{st.st_dev, st.st_ino, st.st_size, int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

// Lengths found by decoding, so the players do not decode a file the library measured already.
constexpr size_t kMeasuredKept = 4096;
struct Measured {
  std::mutex mutex;
  std::unordered_map<std::string, std::pair<FileIdentity, double>> lengths;
};
Measured& measured() {
  static Measured* m = new Measured();  // used by threads that may outlive main's statics
  return *m;
}

// The demuxer for a file whose first bytes name its container unambiguously, so opening it skips
// FFmpeg's probing (every demuxer scoring the first kilobytes, the larger part of a header read).
// Null for anything else, which is then probed as before.
const AVInputFormat* containerNamedByHeader(const std::string& path) {
  unsigned char head[12] = {};
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return nullptr;
  const size_t n = std::fread(head, 1, sizeof head, f);
  // An ID3v2 tag says nothing of the audio after it: look at the first frame header behind it.
  unsigned char sync[2] = {};
  bool tagged = false;
  if (n >= 10 && std::memcmp(head, "ID3", 3) == 0 && !((head[6] | head[7] | head[8] | head[9]) & 0x80)) {
    const long size = (long(head[6]) << 21) | (long(head[7]) << 14) | (long(head[8]) << 7) | long(head[9]);
    const long footer = (head[5] & 0x10) ? 10 : 0;
    tagged = std::fseek(f, 10 + size + footer, SEEK_SET) == 0 && std::fread(sync, 1, 2, f) == 2;
  }
  std::fclose(f);
  if (n < 12) return nullptr;
  const auto is = [&](size_t at, const char* text) { return std::memcmp(head + at, text, 4) == 0; };
  if (is(0, "RIFF") && is(8, "WAVE")) return av_find_input_format("wav");
  if (is(0, "FORM") && (is(8, "AIFF") || is(8, "AIFC"))) return av_find_input_format("aiff");
  if (is(0, "caff")) return av_find_input_format("caf");
  if (is(4, "ftyp")) return av_find_input_format("mov");
  // 11 sync bits, then a layer other than 0 (0 is ADTS AAC, which is left to probing). Untagged, the
  // name must say MP3 too: two bytes alone name nothing for sure.
  const auto mpegAudio = [](const unsigned char* b) { return b[0] == 0xFF && (b[1] & 0xE0) == 0xE0 && (b[1] & 0x06) != 0; };
  std::string extension = path.size() >= 4 ? path.substr(path.size() - 4) : "";
  for (char& c : extension) c = char(std::tolower(static_cast<unsigned char>(c)));
  if ((tagged && mpegAudio(sync)) || (extension == ".mp3" && mpegAudio(head))) return av_find_input_format("mp3");
  return nullptr;
}

}  // namespace

bool AudioDurationProbe::statedLengthIsDoubtful(const AVFormatContext* ctx, int stream, double seconds,
                                                const std::string& path) {
  if (!ctx || !ctx->pb || stream < 0 || unsigned(stream) >= ctx->nb_streams || seconds <= 0) return false;
  if (ctx->iformat && std::strcmp(ctx->iformat->name, "mp3") == 0 && vbrHeaderMiscountsTheStream(path)) return true;
  const int64_t bitRate = ctx->streams[stream]->codecpar->bit_rate > 0 ? ctx->streams[stream]->codecpar->bit_rate
                                                                         : ctx->bit_rate;
  const int64_t fileSize = avio_size(ctx->pb);
  if (bitRate <= 0 || fileSize <= 0) return false;
  // The whole file counts as data (headers and tags are small): only a clear excess is a claim. The
  // margin covers a variable bit rate whose average the header states.
  const double holds = double(fileSize) * 8 / double(bitRate);
  return seconds > holds * kDataMargin + kDataSlack;
}

bool AudioDurationProbe::vbrHeaderMiscountsTheStream(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  unsigned char head[10] = {};
  int64_t start = 0;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  const int64_t fileSize = st.st_size;
  // An ID3v2 tag (of any size: it may hold pictures) comes before the first frame.
  if (::pread(fd, head, sizeof head, 0) == ssize_t(sizeof head) && std::memcmp(head, "ID3", 3) == 0 &&
      !((head[6] | head[7] | head[8] | head[9]) & 0x80))
    start = 10 + ((int64_t(head[6]) << 21) | (int64_t(head[7]) << 14) | (int64_t(head[8]) << 7) | int64_t(head[9])) +
            ((head[5] & 0x10) ? 10 : 0);
  // The first frame: the first header in the next few kilobytes that a second one follows.
  std::vector<unsigned char> frames(8192);
  const ssize_t got = ::pread(fd, frames.data(), frames.size(), start);
  // Tags at the end: ID3v1 (128 bytes), then an APEv2 tag before it.
  int64_t end = fileSize;
  unsigned char tail[32];
  if (end >= 128 && ::pread(fd, tail, 3, end - 128) == 3 && std::memcmp(tail, "TAG", 3) == 0) end -= 128;
  if (end >= 32 && ::pread(fd, tail, 32, end - 32) == 32 && std::memcmp(tail, "APETAGEX", 8) == 0) {
    const auto le32 = [](const unsigned char* b) { return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24; };
    end -= int64_t(le32(tail + 12)) + ((le32(tail + 20) & 0x80000000u) ? 32 : 0);
  }
  ::close(fd);
  if (got <= 0) return false;
  const size_t n = size_t(got);
  for (size_t at = 0; at + 4 <= n; ++at) {
    const int length = mpegaudioframe::length(frames.data() + at, n - at);
    if (length <= 0 || (at + size_t(length) + 4 <= n && mpegaudioframe::length(frames.data() + at + length, 4) <= 0))
      continue;
    const std::optional<uint32_t> stated = mpegaudioframe::statedStreamBytes(frames.data() + at, n - at);
    // Encoders count from the header's frame on; some count the tag before it too.
    const int64_t fromFrame = end - start - int64_t(at);
    return stated && int64_t(*stated) != fromFrame && int64_t(*stated) != end;
  }
  return false;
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
  int64_t dropped = 0;  // samples, at the stream's rate
  bool complete = pkt != nullptr && unsigned(stream) < ctx->nb_streams;
  while (complete && av_read_frame(ctx, pkt) >= 0) {
    if (pkt->stream_index == stream) {
      if (pkt->duration > 0)
        total += pkt->duration;
      else
        complete = false;
      // What the decoder is told to drop of this packet: the encoder's delay at the start, its
      // padding at the end.
      size_t size = 0;
      if (const uint8_t* skip = av_packet_get_side_data(pkt, AV_PKT_DATA_SKIP_SAMPLES, &size); skip && size >= 8)
        dropped += int64_t(AV_RL32(skip)) + int64_t(AV_RL32(skip + 4));
    }
    av_packet_unref(pkt);
  }
  double seconds = 0;
  if (complete) {
    seconds = double(total) * av_q2d(ctx->streams[stream]->time_base);
    const int rate = ctx->streams[stream]->codecpar->sample_rate;
    if (rate > 0) seconds = std::max(0.0, seconds - double(dropped) / rate);
  }
  av_packet_free(&pkt);
  avformat_close_input(&ctx);
  return seconds;
}

uint64_t AudioDurationProbe::probedReads() { return gProbedReads.load(); }

double AudioDurationProbe::durationOfFile(const std::string& path) {
  // WAVE, AIFF and CAF of a sample codec: the chunk headers tell the length (most takes).
  if (const std::optional<double> seconds = SampleFileHeader::durationOfFile(path)) return *seconds;
  // AMR states no length, and FFmpeg's decoder stops at the first comfort-noise frame: the frame
  // headers give the length.
  if (AmrReader::isAmrFile(path)) return AmrReader::durationOfFile(path);
  AVFormatContext* ctx = nullptr;
  const AVInputFormat* format = containerNamedByHeader(path);
  if (!format) ++gProbedReads;
  if (avformat_open_input(&ctx, path.c_str(), format, nullptr) < 0) return NAN;
  // Most demuxers know the length once the header is read; stream info is gathered only for the
  // rest (it may decode a few packets, never the whole file).
  int stream = av_find_best_stream(ctx, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  double seconds = statedDuration(ctx, stream);
  // Sample containers: the bytes present tell the length without reading a packet, and bound a
  // header that claims more (a file cut short); one that states none (CAF) needs nothing more.
  const double presentAfterHeader = audiodataextent::secondsPresentAfterHeader(ctx, stream);
  if (presentAfterHeader >= 0) {
    avformat_close_input(&ctx);
    return seconds > 0 ? std::min(seconds, presentAfterHeader) : presentAfterHeader;
  }
  if (seconds <= 0 || stream < 0) {
    ++gProbedReads;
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
  const bool doubtful = present < 0 && statedLengthIsDoubtful(ctx, stream, seconds, path);
  avformat_close_input(&ctx);
  if (present >= 0) return seconds > 0 ? std::min(seconds, present) : present;
  // A compressed stream whose stated length is not the file's (an MP3 cut short under its Xing
  // header, or joined from files of which the first had one): its packets tell what is there.
  if (doubtful) {
    const double counted = packetDuration(path, stream);
    if (counted > 0) return counted;
  }
  if (seconds > 0) return seconds;

  return decodedDuration(path);
}

double AudioDurationProbe::decodedDuration(const std::string& path, const std::atomic<bool>* stop) {
  // No stated length: count the decoded frames. A stream that breaks off inside its last frame
  // counts up to its last whole frame; a fault in the audio is no length at all.
  static std::once_flag registered;
  std::call_once(registered, [] { ProcessEnd::beforeExit(&AudioDurationProbe::abandonMeasuring); });
  const std::optional<FileIdentity> identity = identityOf(path);
  if (identity) {
    std::lock_guard lock(measured().mutex);
    auto it = measured().lengths.find(path);
    if (it != measured().lengths.end() && it->second.first == *identity) return it->second.second;
  }
  AudioDecoder decoder;
  decoder.setMeasuresLength(false);  // this is the measuring
  if (!decoder.open(path)) return NAN;
  std::vector<float> block(4096 * decoder.channels());
  uint64_t frames = 0;
  while (size_t n = decoder.read(block.data(), 4096)) {
    frames += n;
    if (gAbandoned.load(std::memory_order_relaxed) || (stop && stop->load(std::memory_order_relaxed))) return NAN;
  }
  if (decoder.status() == AudioDecoder::Status::Error) return NAN;
  const double seconds = double(frames) / decoder.sampleRate();
  if (identity) {
    std::lock_guard lock(measured().mutex);
    auto& lengths = measured().lengths;
    if (lengths.size() >= kMeasuredKept) lengths.clear();
    lengths[path] = {*identity, seconds};
  }
  return seconds;
}

std::optional<double> AudioDurationProbe::measuredDuration(const std::string& path) {
  const std::optional<FileIdentity> identity = identityOf(path);
  if (!identity) return std::nullopt;
  std::lock_guard lock(measured().mutex);
  auto it = measured().lengths.find(path);
  if (it == measured().lengths.end() || !(it->second.first == *identity)) return std::nullopt;
  return it->second.second;
}

void AudioDurationProbe::abandonMeasuring() { gAbandoned.store(true); }

bool AudioDurationProbe::measuringAbandoned() { return gAbandoned.load(); }
