#include "platform/media/AudioDecoder.h"

#include "platform/media/AudioDataExtent.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>

#include "platform/media/AmrReader.h"
#include "platform/media/AudioDurationProbe.h"
#include "platform/media/MpegAudioFrame.h"
#include "platform/media/SampleFileHeader.h"

namespace {

std::string ffmpegError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

// A stream that ends this much before its declared length was cut off.
constexpr double kTruncationTolerance = 0.05;

// The highest sample rate taken as audio. The resampler's filter grows with the ratio of the rates:
// a header claiming hundreds of megahertz would have it allocate gigabytes.
constexpr int kMaxSampleRate = 768000;

uint32_t readBE32(const unsigned char* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint32_t readLE32(const unsigned char* p) { return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]; }

// Whether a RIFF/WAVE, AIFF/AIFC or CAF file states a sound-data size that runs past the end of
// the file. The demuxers quietly shorten such a chunk, so a cut-off file would otherwise play as
// a complete one. A size left open ("to the end of the file": 0 or all ones, as a take that was
// never finalised has) is not a claim.
bool declaresMoreDataThanItHolds(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  in.seekg(0, std::ios::end);
  const int64_t fileSize = in.tellg();
  unsigned char head[12] = {};
  in.seekg(0);
  if (!in.read(reinterpret_cast<char*>(head), 12)) return false;
  const bool riff = std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WAVE", 4) == 0;
  const bool aiff = std::memcmp(head, "FORM", 4) == 0 &&
                    (std::memcmp(head + 8, "AIFF", 4) == 0 || std::memcmp(head + 8, "AIFC", 4) == 0);
  const bool caf = std::memcmp(head, "caff", 4) == 0;
  if (!riff && !aiff && !caf) return false;
  int64_t pos = caf ? 8 : 12;
  for (int guard = 0; guard < 64 && pos < fileSize; ++guard) {
    unsigned char chunk[12] = {};
    in.seekg(pos);
    if (!in.read(reinterpret_cast<char*>(chunk), caf ? 12 : 8)) return false;
    int64_t size;
    int64_t body = pos + (caf ? 12 : 8);
    if (caf) {
      uint64_t s = uint64_t(readBE32(chunk + 4)) << 32 | readBE32(chunk + 8);
      if (s == ~uint64_t(0)) return false;
      size = int64_t(s);
    } else {
      size = riff ? readLE32(chunk + 4) : readBE32(chunk + 4);
    }
    const bool data = (riff && std::memcmp(chunk, "data", 4) == 0) || (aiff && std::memcmp(chunk, "SSND", 4) == 0) ||
                      (caf && std::memcmp(chunk, "data", 4) == 0);
    if (data) return size != 0 && size != 0xFFFFFFFF && body + size > fileSize;
    pos = body + size + (caf ? 0 : (size & 1));
  }
  return false;
}

}  // namespace

namespace {

// A raw stream up to this size (about a minute at a low bit rate) is measured when it is opened.
constexpr int64_t kMeasuredAtOpen = 256 * 1024;

size_t sampleBytes(AudioDecoder::SampleType type) { return type == AudioDecoder::SampleType::Int16 ? 2 : 4; }

}  // namespace

AudioDecoder::AudioDecoder() = default;
AudioDecoder::~AudioDecoder() { close(); }

bool AudioDecoder::fail(const std::string& message) {
  status_ = Status::Error;
  error_ = message;
  return false;
}

bool AudioDecoder::open(const std::string& path, double sampleRate, uint32_t channels) {
  close();
  status_ = Status::Ok;
  error_.clear();
  if (AmrReader::isAmrFile(path)) {
    if (!openAmr(path)) return false;
    outRate_ = sampleRate > 0 ? sampleRate : srcRate_;
    outChannels_ = channels > 0 ? channels : srcChannels_;
    frameBytes_ = outChannels_ * sampleBytes(sampleType_);
    return true;
  }
  int rc = avformat_open_input(&format_, path.c_str(), nullptr, nullptr);
  if (rc < 0) {
    format_ = nullptr;
    return fail("Cannot open " + path + ": " + ffmpegError(rc));
  }
  if ((rc = avformat_find_stream_info(format_, nullptr)) < 0) {
    fail("Cannot read the streams of " + path + ": " + ffmpegError(rc));
    close();
    return false;
  }
  const AVCodec* decoder = nullptr;
  stream_ = av_find_best_stream(format_, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
  if (stream_ < 0 || !decoder) {
    fail("No decodable audio in " + path);
    close();
    return false;
  }
  for (unsigned i = 0; i < format_->nb_streams; ++i) {
    const AVStream* s = format_->streams[i];
    if (s->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(s->disposition & AV_DISPOSITION_ATTACHED_PIC))
      hasVideo_ = true;
  }
  AVStream* stream = format_->streams[stream_];
  joinedStream_ = format_->iformat && (std::strcmp(format_->iformat->name, "aac") == 0 ||
                                       std::strcmp(format_->iformat->name, "mp3") == 0);
  codec_ = avcodec_alloc_context3(decoder);
  if (!codec_ || avcodec_parameters_to_context(codec_, stream->codecpar) < 0 ||
      (rc = avcodec_open2(codec_, decoder, nullptr)) < 0) {
    fail("Cannot open the decoder for " + path);
    close();
    return false;
  }
  srcRate_ = codec_->sample_rate;
  srcChannels_ = uint32_t(codec_->ch_layout.nb_channels);
  if (srcRate_ <= 0 || srcChannels_ == 0) {
    fail("No sample rate or channels in " + path);
    close();
    return false;
  }
  if (srcRate_ > kMaxSampleRate || sampleRate > kMaxSampleRate) {
    fail("The sample rate of " + path + " is out of range");
    close();
    return false;
  }
  outRate_ = sampleRate > 0 ? sampleRate : srcRate_;
  outChannels_ = channels > 0 ? channels : srcChannels_;
  frameBytes_ = outChannels_ * sampleBytes(sampleType_);

  // Only a length the container states outright is trusted for the cut-off check; one estimated
  // from the bit rate is reported but never held against the stream.
  if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0) {
    duration_ = double(stream->duration) * av_q2d(stream->time_base);
  } else if (format_->duration != AV_NOPTS_VALUE && format_->duration > 0) {
    duration_ = double(format_->duration) / AV_TIME_BASE;
  }
  declaredDuration_ = duration_;
  // A stream that starts late (an encoder's delay, as MP3 and AAC state it) has that start counted in
  // its stated length, while the decoder drops those samples: the cut-off check leaves them out.
  if (stream->start_time != AV_NOPTS_VALUE && stream->start_time > 0)
    declaredDuration_ -= std::min(declaredDuration_, double(stream->start_time) * av_q2d(stream->time_base));
  cutOff_ = declaresMoreDataThanItHolds(path);
  frame_ = av_frame_alloc();
  packet_ = av_packet_alloc();
  if (!frame_ || !packet_) {
    fail("Out of memory");
    close();
    return false;
  }
  const double present = audiodataextent::secondsPresent(format_, stream_, packet_, &heldPacket_);
  if (present >= 0 && duration_ > present) duration_ = present;
  // WAVE, AIFF and CAF of a sample codec: the length the library reads from the chunks, where the
  // data chunk's stated size ends the audio. FFmpeg reads no further either, but states a CAF's
  // length from the bit rate over the whole file, and the bytes present run to its end: bytes
  // behind the data chunk (files joined end to end, a chunk after the audio) would count.
  if (const std::optional<double> header = SampleFileHeader::durationOfFile(path)) duration_ = *header;
  // FFmpeg's estimate from the bit rate is no stated length.
  const bool guessed = format_->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE;
  if (present < 0 && guessed && joinedStream_) {
    if (!measuresLength_) return true;  // the measuring decoder: its packets are read by decoding them
    // A raw stream's length is what it decodes to (it may change rate midway, or be joined from
    // others): the length the library measured; a short stream is measured here; a longer one on a
    // thread of its own, so that opening it reads nothing more; until then the estimate stands.
    const int64_t bytes = format_->pb ? avio_size(format_->pb) : -1;
    if (auto known = AudioDurationProbe::measuredDuration(path)) {
      duration_ = *known;
    } else if (bytes >= 0 && bytes <= kMeasuredAtOpen) {
      const double seconds = AudioDurationProbe::decodedDuration(path);  // a few milliseconds
      if (seconds > 0) duration_ = seconds;
    } else {
      measure_ = std::make_unique<Measure>();
      Measure* measure = measure_.get();
      measure->thread = std::thread([measure, path] {
        const double seconds = AudioDurationProbe::decodedDuration(path, &measure->stop);
        if (seconds > 0) measure->seconds.store(seconds);
      });
    }
    return true;
  }
  // A length guessed from the bit rate, or a compressed stream whose stated length is not the
  // file's (an MP3 cut short, or joined from others, under its first part's Xing header): the
  // packets tell what is there.
  if (present < 0 && (guessed || AudioDurationProbe::statedLengthIsDoubtful(format_, stream_, duration_, path))) {
    const double counted = AudioDurationProbe::packetDuration(path, stream_);
    if (counted > 0) duration_ = counted;
  }
  return true;
}

double AudioDecoder::duration() const {
  if (measure_) {
    const double measured = measure_->seconds.load();
    if (measured > 0) return measured;
  }
  return duration_;
}

void AudioDecoder::close() {
  if (measure_) {
    measure_->stop.store(true);
    if (measure_->thread.joinable()) measure_->thread.join();
    measure_.reset();
  }
  amr_.reset();
  if (swr_) swr_free(&swr_);
  if (codec_) avcodec_free_context(&codec_);
  if (format_) avformat_close_input(&format_);
  if (frame_) av_frame_free(&frame_);
  if (packet_) av_packet_free(&packet_);
  heldPacket_ = false;
  lastPacketSeconds_ = 0;
  lastPacketPts_ = AV_NOPTS_VALUE;
  stream_ = -1;
  hasVideo_ = false;
  cutOff_ = false;
  demuxEnded_ = false;
  duration_ = declaredDuration_ = 0;
  pending_.clear();
  pendingRead_ = 0;
  outFramesRead_ = outFramesMade_ = 0;
  skipFrames_ = 0;
}

namespace {

// The channel layout a frame is converted from: its own, or the default one for its channel count
// when it names none.
void inputLayout(const AVFrame* frame, const AVCodecContext* codec, AVChannelLayout* in) {
  if (frame->ch_layout.order != AV_CHANNEL_ORDER_UNSPEC && frame->ch_layout.nb_channels > 0)
    av_channel_layout_copy(in, &frame->ch_layout);
  else
    av_channel_layout_default(in, frame->ch_layout.nb_channels > 0 ? frame->ch_layout.nb_channels
                                                                     : codec->ch_layout.nb_channels);
}

}  // namespace

bool AudioDecoder::resamplerFits() const {
  if (!swr_) return false;
  AVChannelLayout in{};
  inputLayout(frame_, codec_, &in);
  const ResamplerInput now{frame_->format, frame_->sample_rate, in.nb_channels, int(in.order),
                           in.order == AV_CHANNEL_ORDER_NATIVE ? in.u.mask : 0};
  av_channel_layout_uninit(&in);
  return now == swrInput_;
}

bool AudioDecoder::openResampler() {
  if (swr_) {
    // The samples the resampler still holds belong to the frames before the change.
    for (uint64_t before = ~uint64_t(0); before != outFramesMade_;) {
      before = outFramesMade_;
      appendConverted(nullptr);
    }
    swr_free(&swr_);
  }
  if (frame_->sample_rate <= 0 || frame_->sample_rate > kMaxSampleRate)
    return fail("The audio changes to an unusable sample rate");
  AVChannelLayout in{}, out{};
  inputLayout(frame_, codec_, &in);
  swrInput_ = {frame_->format, frame_->sample_rate, in.nb_channels, int(in.order),
               in.order == AV_CHANNEL_ORDER_NATIVE ? in.u.mask : 0};
  av_channel_layout_default(&out, int(outChannels_));
  const AVSampleFormat outFormat = sampleType_ == SampleType::Int16   ? AV_SAMPLE_FMT_S16
                                   : sampleType_ == SampleType::Int32 ? AV_SAMPLE_FMT_S32
                                                                      : AV_SAMPLE_FMT_FLT;
  int rc = swr_alloc_set_opts2(&swr_, &out, outFormat, int(std::lround(outRate_)), &in,
                               AVSampleFormat(frame_->format), frame_->sample_rate, 0, nullptr);
  // Between mono and more channels the library's default mixes at -3 dB; here a mono source
  // fills every output channel at full level and a mono output is the channels' average.
  if (rc >= 0 && (in.nb_channels == 1) != (out.nb_channels == 1)) {
    std::vector<double> matrix(size_t(in.nb_channels) * size_t(out.nb_channels),
                               in.nb_channels == 1 ? 1.0 : 1.0 / in.nb_channels);
    rc = swr_set_matrix(swr_, matrix.data(), in.nb_channels);
  }
  av_channel_layout_uninit(&in);
  av_channel_layout_uninit(&out);
  if (rc < 0 || (rc = swr_init(swr_)) < 0) {
    if (swr_) swr_free(&swr_);
    return fail("Cannot convert the audio: " + ffmpegError(rc));
  }
  return true;
}

void AudioDecoder::appendConverted(AVFrame* frame) {
  if (pendingRead_ > 0) {
    pending_.erase(pending_.begin(), pending_.begin() + long(pendingRead_));
    pendingRead_ = 0;
  }
  int room = frame ? swr_get_out_samples(swr_, frame->nb_samples) : 4096;
  if (room <= 0) return;
  size_t used = pending_.size();
  pending_.resize(used + size_t(room) * frameBytes_);
  uint8_t* outPtr = pending_.data() + used;
  int made = frame ? swr_convert(swr_, &outPtr, room, const_cast<const uint8_t**>(frame->extended_data),
                                 frame->nb_samples)
                   : swr_convert(swr_, &outPtr, room, nullptr, 0);
  if (made < 0) made = 0;
  pending_.resize(used + size_t(made) * frameBytes_);
  outFramesMade_ += uint64_t(made);
  if (skipFrames_ > 0) {
    size_t drop = std::min<size_t>(size_t(skipFrames_), size_t(made));
    pending_.erase(pending_.begin() + long(used), pending_.begin() + long(used + drop * frameBytes_));
    skipFrames_ -= int64_t(drop);
  }
}

bool AudioDecoder::endsInsideItsFrame(const AVPacket* packet) const {
  if (!format_->pb || !avio_feof(format_->pb)) return false;
  // Raw MPEG audio and ADTS streams hand a cut last frame on as it is: its header tells the length.
  // (PCM needs no such care: its decoder takes the whole samples of a short packet.)
  const uint8_t* d = packet->data;
  int length = 0;
  switch (codec_->codec_id) {
    case AV_CODEC_ID_MP1:
    case AV_CODEC_ID_MP2:
    case AV_CODEC_ID_MP3: length = mpegaudioframe::length(d, size_t(packet->size)); break;
    case AV_CODEC_ID_AAC:
      if (packet->size >= 7 && d[0] == 0xFF && (d[1] & 0xF6) == 0xF0)
        length = (d[3] & 3) << 11 | d[4] << 3 | d[5] >> 5;
      break;
    default: break;
  }
  return length > 0 && packet->size < length;
}

bool AudioDecoder::isTagInsideTheStream(const AVPacket* packet) const {
  if (codec_->codec_id != AV_CODEC_ID_MP3 && codec_->codec_id != AV_CODEC_ID_MP2 && codec_->codec_id != AV_CODEC_ID_MP1)
    return false;
  const uint8_t* d = packet->data;
  // An ID3v2 header ("ID3", a version byte and a revision byte below 0xFF) or an ID3v1 tag ("TAG").
  if (packet->size >= 10 && d[0] == 'I' && d[1] == 'D' && d[2] == '3' && d[3] < 0xFF && d[4] < 0xFF) return true;
  return packet->size >= 128 && d[0] == 'T' && d[1] == 'A' && d[2] == 'G';
}

bool AudioDecoder::decodeMore() {
  if (status_ != Status::Ok) return false;
  if (amr_) return decodeMoreAmr();
  for (;;) {
    int rc = avcodec_receive_frame(codec_, frame_);
    if (rc == 0) {
      if (!resamplerFits() && !openResampler()) return false;
      appendConverted(frame_);
      av_frame_unref(frame_);
      return true;
    }
    if (rc == AVERROR_EOF) {
      // The resampler's tail.
      for (uint64_t before = ~uint64_t(0); swr_ && before != outFramesMade_;) {
        before = outFramesMade_;
        appendConverted(nullptr);
      }
      if (format_->pb && format_->pb->error < 0)
        return fail("Read error: " + ffmpegError(format_->pb->error));
      if (cutOff_) return fail("The audio data ends early (the file is cut off)");
      if (rejectedFrames_ > 0 && outFramesMade_ == 0) return fail("No frame of the stream decodes");
      const double decoded = double(outFramesMade_) / outRate_;
      const double tolerance = std::max(kTruncationTolerance, lastPacketSeconds_ + 1e-6);
      if (declaredDuration_ > 0 && decoded < declaredDuration_ - tolerance &&
          format_->duration_estimation_method != AVFMT_DURATION_FROM_BITRATE) {
        return fail("The audio data ends early (the file is cut off)");
      }
      status_ = Status::EndOfFile;
      return false;
    }
    if (rc != AVERROR(EAGAIN)) {
      if (!skipsRejected(rc)) return fail("Decode error: " + ffmpegError(rc));
      continue;
    }

    if (demuxEnded_) {
      avcodec_send_packet(codec_, nullptr);
      continue;
    }
    rc = heldPacket_ ? 0 : av_read_frame(format_, packet_);
    heldPacket_ = false;
    if (rc < 0) {
      if (rc != AVERROR_EOF && !(format_->pb && avio_feof(format_->pb)))
        return fail("Read error: " + ffmpegError(rc));
      demuxEnded_ = true;
      avcodec_send_packet(codec_, nullptr);
      continue;
    }
    if (packet_->stream_index != stream_) {
      av_packet_unref(packet_);
      continue;
    }
    if (isTagInsideTheStream(packet_)) {
      // Files joined end to end: the second one's tag is no audio, and no fault either.
      av_packet_unref(packet_);
      continue;
    }
    if (endsInsideItsFrame(packet_)) {
      // A stream cut inside its last frame (a take ended by a kill) ends with the last whole one.
      av_packet_unref(packet_);
      demuxEnded_ = true;
      avcodec_send_packet(codec_, nullptr);
      continue;
    }
    // What the container says the packet holds, else the step from the packet before it.
    const double timeBase = av_q2d(format_->streams[stream_]->time_base);
    if (packet_->duration > 0)
      lastPacketSeconds_ = double(packet_->duration) * timeBase;
    else if (packet_->pts != AV_NOPTS_VALUE && lastPacketPts_ != AV_NOPTS_VALUE && packet_->pts > lastPacketPts_)
      lastPacketSeconds_ = double(packet_->pts - lastPacketPts_) * timeBase;
    lastPacketPts_ = packet_->pts;
    rc = avcodec_send_packet(codec_, packet_);
    av_packet_unref(packet_);
    if (rc < 0 && rc != AVERROR(EAGAIN) && !skipsRejected(rc)) return fail("Decode error: " + ffmpegError(rc));
  }
}

bool AudioDecoder::skipsRejected(int rc) {
  // Streams joined end to end or cut and joined midway (a raw ADTS or MPEG audio stream has no
  // index to keep them apart) meet a frame at the seam that the codec rejects; the frames around
  // it decode, as every player and FFmpeg's own tool take them. Read errors and the end of the
  // file are not the codec's.
  if (!joinedStream_ || rc == AVERROR_EOF || rc == AVERROR(ENOMEM) || rc == AVERROR(EIO)) return false;
  ++rejectedFrames_;
  return true;
}

size_t AudioDecoder::read(float* out, size_t maxFrames) {
  if (sampleType_ != SampleType::Float32) return 0;
  return readInterleaved(out, maxFrames);
}

size_t AudioDecoder::readInterleaved(void* out, size_t maxFrames) {
  if (!isOpen()) return 0;
  auto* bytes = static_cast<uint8_t*>(out);
  size_t written = 0;
  while (written < maxFrames) {
    size_t available = (pending_.size() - pendingRead_) / frameBytes_;
    if (available == 0) {
      // At the end decodeMore() fails but may still have added the resampler's tail.
      if (!decodeMore() && pending_.size() == pendingRead_) break;
      continue;
    }
    size_t n = std::min(available, maxFrames - written);
    std::memcpy(bytes + written * frameBytes_, pending_.data() + pendingRead_, n * frameBytes_);
    pendingRead_ += n * frameBytes_;
    written += n;
  }
  outFramesRead_ += written;
  return written;
}

bool AudioDecoder::seek(double seconds) {
  if (!isOpen()) return false;
  seconds = std::max(0.0, seconds);
  if (amr_) return seekAmr(seconds);
  AVStream* stream = format_->streams[stream_];
  double start = stream->start_time != AV_NOPTS_VALUE ? double(stream->start_time) * av_q2d(stream->time_base) : 0;
  int64_t ts = int64_t(std::floor((seconds + start) / av_q2d(stream->time_base)));
  int rc = av_seek_frame(format_, stream_, ts, AVSEEK_FLAG_BACKWARD);
  if (rc < 0) rc = av_seek_frame(format_, stream_, ts, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY);
  if (rc < 0) return fail("Cannot seek: " + ffmpegError(rc));
  avcodec_flush_buffers(codec_);
  if (swr_) swr_free(&swr_);
  if (heldPacket_) av_packet_unref(packet_);
  heldPacket_ = false;
  lastPacketPts_ = AV_NOPTS_VALUE;
  pending_.clear();
  pendingRead_ = 0;
  demuxEnded_ = false;
  status_ = Status::Ok;
  error_.clear();

  // The demuxer lands on a packet at or before the target: decode the first frame to learn where
  // it really starts, then drop the output frames up to the target.
  uint64_t target = uint64_t(std::llround(seconds * outRate_));
  for (;;) {
    int rc2 = avcodec_receive_frame(codec_, frame_);
    if (rc2 == 0) break;
    if (rc2 != AVERROR(EAGAIN)) {
      // Nothing left to decode: the target is at or past the end.
      outFramesMade_ = outFramesRead_ = target;
      status_ = Status::EndOfFile;
      return true;
    }
    rc2 = av_read_frame(format_, packet_);
    if (rc2 < 0) {
      avcodec_send_packet(codec_, nullptr);
      demuxEnded_ = true;
      continue;
    }
    if (packet_->stream_index == stream_) avcodec_send_packet(codec_, packet_);
    av_packet_unref(packet_);
  }
  int64_t pts = frame_->best_effort_timestamp != AV_NOPTS_VALUE ? frame_->best_effort_timestamp : frame_->pts;
  double frameStart = pts != AV_NOPTS_VALUE ? double(pts) * av_q2d(stream->time_base) - start : seconds;
  uint64_t first = uint64_t(std::max<int64_t>(0, std::llround(frameStart * outRate_)));
  if (first > target) first = target;
  outFramesMade_ = first;
  outFramesRead_ = target;
  skipFrames_ = int64_t(target - first);
  if (!openResampler()) return false;
  appendConverted(frame_);
  av_frame_unref(frame_);
  return true;
}

// --- AMR: frames from AmrReader, 8 kHz mono 16-bit, through the same converter ---

bool AudioDecoder::openAmr(const std::string& path) {
  amr_ = std::make_unique<AmrReader>();
  frame_ = av_frame_alloc();
  if (!frame_) {
    close();
    return fail("Out of memory");
  }
  if (!amr_->open(path)) {
    std::string message = amr_->errorMessage();
    close();
    return fail(message);
  }
  srcRate_ = AmrReader::kSampleRate;
  srcChannels_ = 1;
  duration_ = amr_->duration();
  return true;
}

bool AudioDecoder::decodeMoreAmr() {
  constexpr int kFrames = 10;
  av_frame_unref(frame_);
  frame_->format = AV_SAMPLE_FMT_S16;
  frame_->sample_rate = int(AmrReader::kSampleRate);
  av_channel_layout_default(&frame_->ch_layout, 1);
  frame_->nb_samples = kFrames * int(AmrReader::kFrameSamples);
  if (av_frame_get_buffer(frame_, 0) < 0) return fail("Out of memory");
  auto* samples = reinterpret_cast<int16_t*>(frame_->data[0]);
  int n = 0;
  while (n < kFrames && amr_->decodeFrame(samples + size_t(n) * AmrReader::kFrameSamples)) ++n;
  if (n > 0) {
    frame_->nb_samples = n * int(AmrReader::kFrameSamples);
    if (!swr_ && !openResampler()) return false;
    appendConverted(frame_);
    av_frame_unref(frame_);
    return true;
  }
  av_frame_unref(frame_);
  for (uint64_t before = ~uint64_t(0); swr_ && before != outFramesMade_;) {
    before = outFramesMade_;
    appendConverted(nullptr);
  }
  if (amr_->status() == AmrReader::Status::Error) return fail("Read error in the AMR frames");
  status_ = Status::EndOfFile;
  return false;
}

bool AudioDecoder::seekAmr(double seconds) {
  const uint64_t frame = amr_->frameAt(seconds);
  if (!amr_->seekToFrame(frame) && amr_->status() == AmrReader::Status::Error) return fail("Cannot seek");
  if (swr_) swr_free(&swr_);
  pending_.clear();
  pendingRead_ = 0;
  status_ = Status::Ok;
  error_.clear();
  // Frames start every 20 ms: decode from the frame that holds the target, drop up to it.
  const uint64_t target = uint64_t(std::llround(seconds * outRate_));
  const uint64_t first = std::min<uint64_t>(target, uint64_t(std::llround(double(frame) * AmrReader::kFrameSeconds * outRate_)));
  outFramesMade_ = first;
  outFramesRead_ = target;
  skipFrames_ = int64_t(target - first);
  return true;
}
