#include "platform/media/AudioFile.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/foundation/NSLog.h"
#include "platform/media/AudioDurationProbe.h"
#include "platform/media/AudioFileRepair.h"
#include "platform/media/FFmpegHandles.h"

struct OpaqueAudioFileID {
  std::string path;
  bool writing = false;
  AudioFileTypeID type = 0;
  AudioStreamBasicDescription format{};

  // --- Writing ---
  ffmpeg::OutputContext out;
  AVStream* stream = nullptr;  // owned by `out`
  ffmpeg::Packet packet;       // reused by every write
  bool headerWritten = false;
  bool fragmented = false;  // M4A/MPEG-4: an empty index up front, then one fragment per write
  bool buffered = false;    // kAudioFileFlags_BufferedWrites: finished at close only
  std::vector<uint8_t> cookie;
  AudioFileInfoDictionary info;
  std::vector<uint8_t> artwork;
  int64_t packetsWritten = 0;
  int64_t framesWritten = 0;
  std::atomic<int64_t> dataBytes{0};  // read by the crash close
  uint32_t maxPacketWritten = 0;
  // CAF with variable packets: its packet table, kept encoded (one entry appended per packet).
  int64_t tablePackets = 0;
  std::vector<uint8_t> tableEntries;
  int64_t tableOnDisk = 0;  // bytes of the table chunk written behind the data last time
  // The file: the muxer writes through it (a custom I/O context, so that the crash close can close
  // it), header fields and the packet table are patched through it with pwrite, and it holds the
  // take's lock (flock), so the repair of unfinished takes leaves a file being written alone.
  UniqueFd patchFd;
  int64_t sizeField1 = -1, sizeField2 = -1, sizeField3 = -1;  // header offsets found after the header

  // --- Reading ---
  ffmpeg::InputContext in;
  int streamIndex = -1;
  int64_t cursor = 0;                 // index of the next packet the demuxer yields
  std::vector<uint8_t> carry;         // fixed-size formats: demuxed bytes not yet cut into packets
  std::vector<uint8_t> peeked;        // a packet read but not returned (it did not fit)
  bool hasPeeked = false;
  bool adts = false;  // raw ADTS stream: packets are handed out without their frame headers
  bool scanned = false;
  uint64_t packetCount = 0;
  uint32_t maxPacketSize = 0;
};

namespace {

using ffmpeg::errorText;

const char* muxerFor(AudioFileTypeID type) {
  switch (type) {
    case kAudioFileM4AType: return "ipod";
    case kAudioFileMPEG4Type: return "mp4";
    case kAudioFileAAC_ADTSType: return "adts";
    case kAudioFileCAFType: return "caf";
    case kAudioFileAIFCType:
    case kAudioFileAIFFType: return "aiff";
    case kAudioFileWAVEType: return "wav";
    case kAudioFileMP3Type: return "mp3";
    case kAudioFileAMRType: return "amr";
    default: return nullptr;
  }
}

AVCodecID pcmCodec(const AudioStreamBasicDescription& f) {
  const bool big = f.mFormatFlags & kAudioFormatFlagIsBigEndian;
  if (f.mFormatFlags & kAudioFormatFlagIsFloat) {
    if (f.mBitsPerChannel == 32) return big ? AV_CODEC_ID_PCM_F32BE : AV_CODEC_ID_PCM_F32LE;
    if (f.mBitsPerChannel == 64) return big ? AV_CODEC_ID_PCM_F64BE : AV_CODEC_ID_PCM_F64LE;
    return AV_CODEC_ID_NONE;
  }
  const bool isSigned = f.mFormatFlags & kAudioFormatFlagIsSignedInteger;
  switch (f.mBitsPerChannel) {
    case 8: return isSigned ? AV_CODEC_ID_PCM_S8 : AV_CODEC_ID_PCM_U8;
    case 16: return big ? AV_CODEC_ID_PCM_S16BE : AV_CODEC_ID_PCM_S16LE;
    case 24: return big ? AV_CODEC_ID_PCM_S24BE : AV_CODEC_ID_PCM_S24LE;
    case 32: return big ? AV_CODEC_ID_PCM_S32BE : AV_CODEC_ID_PCM_S32LE;
    default: return AV_CODEC_ID_NONE;
  }
}

AVCodecID codecFor(const AudioStreamBasicDescription& f) {
  switch (f.mFormatID) {
    case kAudioFormatLinearPCM: return pcmCodec(f);
    case kAudioFormatMPEG4AAC: return AV_CODEC_ID_AAC;
    case kAudioFormatAppleLossless: return AV_CODEC_ID_ALAC;
    case kAudioFormatAppleIMA4: return AV_CODEC_ID_ADPCM_IMA_QT;
    case kAudioFormatMPEGLayer3: return AV_CODEC_ID_MP3;
    case kAudioFormatAMR: return AV_CODEC_ID_AMR_NB;
    case kAudioFormatULaw: return AV_CODEC_ID_PCM_MULAW;
    case kAudioFormatALaw: return AV_CODEC_ID_PCM_ALAW;
    default: return AV_CODEC_ID_NONE;
  }
}

// The stream description of a stored stream, in the terms the recorders use.
AudioStreamBasicDescription describe(const AVCodecParameters* p) {
  AudioStreamBasicDescription f{};
  f.mSampleRate = p->sample_rate;
  f.mChannelsPerFrame = uint32_t(p->ch_layout.nb_channels);
  const uint32_t ch = f.mChannelsPerFrame;
  const int bits = av_get_bits_per_sample(p->codec_id);
  auto pcm = [&](AudioFormatFlags flags) {
    f.mFormatID = kAudioFormatLinearPCM;
    f.mFormatFlags = flags | kAudioFormatFlagIsPacked;
    f.mBitsPerChannel = uint32_t(bits);
    f.mBytesPerFrame = f.mBytesPerPacket = ch * uint32_t(bits) / 8;
    f.mFramesPerPacket = 1;
  };
  switch (p->codec_id) {
    case AV_CODEC_ID_PCM_S16LE: case AV_CODEC_ID_PCM_S24LE: case AV_CODEC_ID_PCM_S32LE: case AV_CODEC_ID_PCM_S8:
      pcm(kAudioFormatFlagIsSignedInteger);
      break;
    case AV_CODEC_ID_PCM_S16BE: case AV_CODEC_ID_PCM_S24BE: case AV_CODEC_ID_PCM_S32BE:
      pcm(kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsBigEndian);
      break;
    case AV_CODEC_ID_PCM_F32LE: case AV_CODEC_ID_PCM_F64LE: pcm(kAudioFormatFlagIsFloat); break;
    case AV_CODEC_ID_PCM_F32BE: case AV_CODEC_ID_PCM_F64BE:
      pcm(kAudioFormatFlagIsFloat | kAudioFormatFlagIsBigEndian);
      break;
    case AV_CODEC_ID_PCM_U8: pcm(0); break;
    case AV_CODEC_ID_PCM_MULAW: case AV_CODEC_ID_PCM_ALAW:
      f.mFormatID = p->codec_id == AV_CODEC_ID_PCM_MULAW ? kAudioFormatULaw : kAudioFormatALaw;
      f.mBitsPerChannel = 8;
      f.mBytesPerFrame = f.mBytesPerPacket = ch;
      f.mFramesPerPacket = 1;
      break;
    case AV_CODEC_ID_AAC:
      f.mFormatID = kAudioFormatMPEG4AAC;
      f.mFormatFlags = p->profile >= 0 ? AudioFormatFlags(p->profile + 1) : kMPEG4Object_AAC_LC;
      f.mFramesPerPacket = p->frame_size > 0 ? uint32_t(p->frame_size) : 1024;
      break;
    case AV_CODEC_ID_ALAC: {
      f.mFormatID = kAudioFormatAppleLossless;
      const int depth = p->bits_per_raw_sample > 0 ? p->bits_per_raw_sample : 16;
      f.mFormatFlags = depth <= 16 ? kAppleLosslessFormatFlag_16BitSourceData
                       : depth <= 20 ? kAppleLosslessFormatFlag_20BitSourceData
                       : depth <= 24 ? kAppleLosslessFormatFlag_24BitSourceData
                                     : kAppleLosslessFormatFlag_32BitSourceData;
      f.mFramesPerPacket = p->frame_size > 0 ? uint32_t(p->frame_size) : 4096;
      break;
    }
    case AV_CODEC_ID_ADPCM_IMA_QT:
      f.mFormatID = kAudioFormatAppleIMA4;
      f.mBytesPerPacket = 34 * ch;
      f.mFramesPerPacket = 64;
      break;
    case AV_CODEC_ID_MP3:
      f.mFormatID = kAudioFormatMPEGLayer3;
      f.mFramesPerPacket = p->frame_size > 0 ? uint32_t(p->frame_size) : 1152;
      break;
    case AV_CODEC_ID_AMR_NB:
      f.mFormatID = kAudioFormatAMR;
      f.mFramesPerPacket = 160;
      break;
    default:
      break;  // a codec the recorders do not use: format ID 0, rate and channels still given
  }
  return f;
}

// The two-byte AudioSpecificConfig of an AAC-LC stream, for files created without a cookie.
std::vector<uint8_t> aacConfig(double rate, uint32_t channels) {
  static const int rates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350};
  int index = 4;
  for (int i = 0; i < 13; ++i)
    if (int(rate) == rates[i]) index = i;
  const uint16_t v = uint16_t((2 << 11) | (index << 7) | ((channels & 15) << 3));
  return {uint8_t(v >> 8), uint8_t(v & 0xff)};
}

void putBE(uint8_t* p, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) p[i] = uint8_t(v >> (8 * (bytes - 1 - i)));
}

uint64_t getBE(const uint8_t* p, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v = v << 8 | p[i];
  return v;
}

bool writeAt(int fd, int64_t offset, const void* data, size_t size) {
  return pwrite(fd, data, size, off_t(offset)) == ssize_t(size);
}

void putLE(uint8_t* p, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) p[i] = uint8_t(v >> (8 * i));
}

uint64_t getLE(const uint8_t* p, int bytes) {
  uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

bool isPcmContainer(AudioFileTypeID type) {
  return type == kAudioFileWAVEType || type == kAudioFileAIFFType || type == kAudioFileAIFCType;
}

// Finds the header fields that hold sizes, once the muxer has written the header.
//  AIFF: field1 = FORM size, field2 = COMM frame count, field3 = SSND chunk start.
//  WAVE: field1 = RIFF size, field3 = data chunk start.
//  CAF:  field1 = data chunk start.
void locateSizeFields(OpaqueAudioFileID* f) {
  const bool caf = f->type == kAudioFileCAFType;
  const bool wav = f->type == kAudioFileWAVEType;
  const int fd = f->patchFd.get();
  uint8_t head[12];
  int64_t pos = caf ? 8 : 12;
  for (int guard = 0; guard < 32; ++guard) {
    if (pread(fd, head, 12, off_t(pos)) < (caf ? 12 : 8)) return;
    if (caf) {
      if (std::memcmp(head, "data", 4) == 0) {
        f->sizeField1 = pos;
        return;
      }
      pos += 12 + int64_t(getBE(head + 4, 8));
    } else if (wav) {
      const int64_t size = int64_t(getLE(head + 4, 4));
      if (std::memcmp(head, "data", 4) == 0) {
        f->sizeField1 = 4;
        f->sizeField3 = pos;
        return;
      }
      pos += 8 + size + (size & 1);
    } else {
      const int64_t size = int64_t(getBE(head + 4, 4));
      if (std::memcmp(head, "COMM", 4) == 0) f->sizeField2 = pos + 8 + 2;
      if (std::memcmp(head, "SSND", 4) == 0) {
        f->sizeField1 = 4;
        f->sizeField3 = pos;
        return;
      }
      pos += 8 + size + (size & 1);
    }
  }
}

// WAVE/AIFF/AIFC: writes the size fields for the data written so far, so that the file reads back
// whole if it is never closed. Async-signal-safe (pwrite on stack bytes only): the crash close
// uses it too.
void writePcmSizes(OpaqueAudioFileID* f) {
  if (!f->patchFd || f->sizeField1 < 0) return;
  const int fd = f->patchFd.get();
  const int64_t data = f->dataBytes.load();
  const int64_t limit = 0xFFFFFFFFll;
  uint8_t field[4];
  if (f->type == kAudioFileWAVEType) {
    putLE(field, uint64_t(std::min(limit, f->sizeField3 + 8 + data - 8)), 4);
    writeAt(fd, f->sizeField1, field, 4);
    putLE(field, uint64_t(std::min(limit, data)), 4);
    writeAt(fd, f->sizeField3 + 4, field, 4);
    return;
  }
  // The frame count of COMM counts blocks: sample frames for PCM, packets for IMA4.
  const int64_t blockAlign = f->format.mBytesPerPacket > 0 ? f->format.mBytesPerPacket : 1;
  const int64_t ssndData = f->sizeField3 + 16;
  putBE(field, uint64_t(std::min(limit, ssndData + data - 8)), 4);
  writeAt(fd, f->sizeField1, field, 4);
  if (f->sizeField2 >= 0) {
    putBE(field, uint64_t(std::min(limit, data / blockAlign)), 4);
    writeAt(fd, f->sizeField2, field, 4);
  }
  putBE(field, uint64_t(std::min(limit, data + 8)), 4);
  writeAt(fd, f->sizeField3 + 4, field, 4);
}

// CAF: the packet table chunk for `packets` entries (tableEntries holds at least their bytes)
// covering `frames` frames.
std::vector<uint8_t> cafTable(const OpaqueAudioFileID* f, int64_t packets, size_t entryBytes, int64_t frames) {
  std::vector<uint8_t> table(12 + 24);
  std::memcpy(table.data(), "pakt", 4);
  const int64_t fpp = f->format.mFramesPerPacket;
  putBE(table.data() + 12, uint64_t(packets), 8);
  putBE(table.data() + 20, uint64_t(frames), 8);
  putBE(table.data() + 28, 0, 4);
  putBE(table.data() + 32, uint64_t(std::max<int64_t>(0, packets * fpp - frames)), 4);
  table.insert(table.end(), f->tableEntries.begin(), f->tableEntries.begin() + long(entryBytes));
  putBE(table.data() + 4, table.size() - 12, 8);
  return table;
}

void appendTableEntry(OpaqueAudioFileID* f, uint32_t size) {
  uint8_t groups[5];
  int n = 0;
  do {
    groups[n++] = uint8_t(size & 0x7f);
    size >>= 7;
  } while (size && n < 5);
  for (int i = n - 1; i >= 0; --i) f->tableEntries.push_back(uint8_t(groups[i] | (i ? 0x80 : 0)));
  ++f->tablePackets;
}

// CAF: the data chunk's size field for the data written so far.
void writeCafDataSize(OpaqueAudioFileID* f, int64_t dataBytes) {
  uint8_t field[8];
  putBE(field, uint64_t(dataBytes + 4), 8);  // the edit count is part of the chunk
  writeAt(f->patchFd.get(), f->sizeField1 + 4, field, 8);
}

int64_t cafDataStart(const OpaqueAudioFileID* f) { return f->sizeField1 + 12 + 4; }

constexpr int kIOBufferSize = 32768;
constexpr int kBufferedIOSize = 1 << 20;  // files finished at close: few, large writes

int writeToFile(void* opaque, uint8_t* data, int size) {
  const int fd = static_cast<OpaqueAudioFileID*>(opaque)->patchFd.get();
  int left = size;
  while (left > 0) {
    ssize_t n = ::write(fd, data, size_t(left));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? AVERROR(errno) : AVERROR(EIO);
    data += n;
    left -= int(n);
  }
  return size;
}

int64_t seekFile(void* opaque, int64_t offset, int whence) {
  const int fd = static_cast<OpaqueAudioFileID*>(opaque)->patchFd.get();
  if (whence == AVSEEK_SIZE) {
    struct stat st {};
    return fstat(fd, &st) == 0 ? int64_t(st.st_size) : AVERROR(errno);
  }
  off_t at = lseek(fd, off_t(offset), whence & ~AVSEEK_FORCE);
  return at < 0 ? AVERROR(errno) : int64_t(at);
}

// Hands what the muxer buffered to the file. A write the system refused is reported by the call
// that made it (avio keeps the first error and answers it from then on).
// `log`: false when the caller has logged this call's failure already.
OSStatus flushToDisk(OpaqueAudioFileID* f, bool log = true) {
  avio_flush(f->out->pb);
  if (f->out->pb->error >= 0) return noErr;
  if (log) NSLog("Cannot write to %@: %@", f->path, errorText(f->out->pb->error));
  return kAudioFileUnspecifiedError;
}

OSStatus writeHeader(OpaqueAudioFileID* f) {
  AVCodecParameters* par = f->stream->codecpar;
  std::vector<uint8_t> cookie = f->cookie;
  if (cookie.empty() && par->codec_id == AV_CODEC_ID_AAC) cookie = aacConfig(f->format.mSampleRate, f->format.mChannelsPerFrame);
  if (!cookie.empty()) {
    auto* extradata = static_cast<uint8_t*>(av_mallocz(cookie.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!extradata) return kAudio_MemFullError;
    av_freep(&par->extradata);
    par->extradata = extradata;
    std::memcpy(par->extradata, cookie.data(), cookie.size());
    par->extradata_size = int(cookie.size());
  }
  static const std::map<std::string, std::string> keys = {
      {"title", "title"},     {"artist", "artist"},   {"album", "album"},         {"comments", "comment"},
      {"year", "date"},       {"genre", "genre"},     {"copyright", "copyright"}, {"composer", "composer"},
      {"approximate duration in seconds", ""},        {"encoding application", "encoder"}};
  for (const auto& [key, value] : f->info) {
    auto it = keys.find(key);
    std::string name = it == keys.end() ? key : it->second;
    if (!name.empty()) av_dict_set(&f->out->metadata, name.c_str(), value.c_str(), 0);
  }
  AVDictionary* options = nullptr;
  if (f->fragmented) av_dict_set(&options, "movflags", "+frag_custom+empty_moov+default_base_moof", 0);
  int rc = avformat_write_header(f->out.get(), &options);
  av_dict_free(&options);
  if (rc < 0) {
    f->out->pb->error = 0;
    NSLog("Cannot write the header of %@: %@", f->path, errorText(rc));
    return kAudioFileUnsupportedDataFormatError;
  }
  f->headerWritten = true;
  OSStatus status = flushToDisk(f);
  if (status == noErr && f->patchFd) {
    locateSizeFields(f);
    if (isPcmContainer(f->type)) writePcmSizes(f);
  }
  return status;
}

void closeReader(OpaqueAudioFileID* f) { f->in.reset(); }

// The bytes of an ADTS frame header at the start of a demuxed packet (0 for other files).
uint32_t adtsHeaderSize(const OpaqueAudioFileID* f, const AVPacket* pkt) {
  if (!f->adts || pkt->size <= 9 || pkt->data[0] != 0xFF || (pkt->data[1] & 0xF0) != 0xF0) return 0;
  return (pkt->data[1] & 1) ? 7 : 9;  // protection absent: no CRC
}

// The next packet of the file (fixed-size formats: cut from the demuxed bytes); false at the end.
bool nextPacket(OpaqueAudioFileID* f, std::vector<uint8_t>& packet) {
  if (f->hasPeeked) {
    packet.swap(f->peeked);
    f->hasPeeked = false;
    return true;
  }
  const uint32_t fixed = f->format.mBytesPerPacket;
  ffmpeg::Packet owned(av_packet_alloc());
  if (!owned) return false;
  AVPacket* pkt = owned.get();
  bool got = false;
  for (;;) {
    if (fixed > 0 && f->carry.size() >= fixed) {
      packet.assign(f->carry.begin(), f->carry.begin() + fixed);
      f->carry.erase(f->carry.begin(), f->carry.begin() + fixed);
      got = true;
      break;
    }
    if (av_read_frame(f->in.get(), pkt) < 0) break;
    if (pkt->stream_index == f->streamIndex) {
      if (fixed > 0) {
        f->carry.insert(f->carry.end(), pkt->data, pkt->data + pkt->size);
      } else {
        packet.assign(pkt->data + adtsHeaderSize(f, pkt), pkt->data + pkt->size);
        got = true;
        av_packet_unref(pkt);
        break;
      }
    }
    av_packet_unref(pkt);
  }
  return got;
}

bool rewind(OpaqueAudioFileID* f) {
  closeReader(f);
  f->carry.clear();
  f->hasPeeked = false;
  f->cursor = 0;
  std::string error;
  f->in = ffmpeg::openInput(f->path, &error);
  if (!f->in) NSLog("Cannot open %@: %@", f->path, error);
  return f->in != nullptr;
}

// Counts the packets and finds the largest, reading the file once with a context of its own.
void scan(OpaqueAudioFileID* f) {
  if (f->scanned) return;
  f->scanned = true;
  const AVStream* st = f->in->streams[f->streamIndex];
  const uint32_t fixed = f->format.mBytesPerPacket;
  if (fixed > 0 && st->duration > 0 && f->in->duration_estimation_method != AVFMT_DURATION_FROM_BITRATE &&
      f->format.mFramesPerPacket > 0) {
    const double frames = double(st->duration) * av_q2d(st->time_base) * f->format.mSampleRate;
    f->packetCount = uint64_t(frames / f->format.mFramesPerPacket + 0.5);
    f->maxPacketSize = fixed;
    return;
  }
  ffmpeg::InputContext ctx = ffmpeg::openInput(f->path, nullptr);
  ffmpeg::Packet owned(av_packet_alloc());
  if (!ctx || !owned) return;
  AVPacket* pkt = owned.get();
  uint64_t bytes = 0, count = 0;
  uint32_t largest = 0;
  while (av_read_frame(ctx.get(), pkt) >= 0) {
    if (pkt->stream_index == f->streamIndex) {
      const uint32_t size = uint32_t(pkt->size) - adtsHeaderSize(f, pkt);
      bytes += size;
      ++count;
      largest = std::max(largest, size);
    }
    av_packet_unref(pkt);
  }
  f->packetCount = fixed > 0 ? bytes / fixed : count;
  f->maxPacketSize = fixed > 0 ? fixed : largest;
}

}  // namespace

OSStatus AudioFileCreateWithURL(const std::string& path, AudioFileTypeID inFileType,
                                const AudioStreamBasicDescription* inFormat, uint32_t inFlags,
                                AudioFileID* outAudioFile) {
  return AudioFileCreateWithURL(path, inFileType, inFormat, inFlags, outAudioFile, nullptr);
}

OSStatus AudioFileCreateWithURL(const std::string& path, AudioFileTypeID inFileType,
                                const AudioStreamBasicDescription* inFormat, uint32_t inFlags,
                                AudioFileID* outAudioFile, std::string* outReason) {
  // Logged here only when the caller does not take the reason to log it at its own boundary.
  auto fail = [&](OSStatus status, const std::string& reason) {
    if (outReason) *outReason = reason;
    else NSLog("Cannot create %@: %@", path, reason);
    return status;
  };
  if (!outAudioFile || !inFormat) return kAudio_ParamError;
  *outAudioFile = nullptr;
  const char* muxer = muxerFor(inFileType);
  if (!muxer) return fail(kAudioFileUnsupportedFileTypeError, "unsupported file type");
  std::error_code ec;
  if (!(inFlags & kAudioFileFlags_EraseFile) && std::filesystem::exists(path, ec))
    return fail(kAudioFilePermissionsError, std::strerror(EEXIST));
  const AVCodecID codec = codecFor(*inFormat);
  if (codec == AV_CODEC_ID_NONE || inFormat->mSampleRate <= 0 || inFormat->mChannelsPerFrame == 0)
    return fail(kAudioFileUnsupportedDataFormatError, "unsupported data format");

  auto f = std::make_unique<OpaqueAudioFileID>();
  f->path = path;
  f->writing = true;
  f->type = inFileType;
  f->format = *inFormat;
  f->buffered = inFlags & kAudioFileFlags_BufferedWrites;
  f->fragmented = !f->buffered && (inFileType == kAudioFileM4AType || inFileType == kAudioFileMPEG4Type);
  f->packet.reset(av_packet_alloc());
  if (!f->packet) return fail(kAudio_MemFullError, errorText(AVERROR(ENOMEM)));
  AVFormatContext* raw = nullptr;
  int rc = avformat_alloc_output_context2(&raw, nullptr, muxer, path.c_str());
  f->out.reset(raw);
  if (rc < 0 || !f->out) return fail(kAudioFileUnsupportedFileTypeError, errorText(rc < 0 ? rc : AVERROR(ENOMEM)));
  // WAVE and CAF carry exactly what is written: no encoder tag of FFmpeg's own.
  if (inFileType == kAudioFileWAVEType || inFileType == kAudioFileCAFType) f->out->flags |= AVFMT_FLAG_BITEXACT;
  if (avformat_query_codec(f->out->oformat, codec, FF_COMPLIANCE_NORMAL) != 1)
    return fail(kAudioFileUnsupportedDataFormatError, "the container cannot hold this codec");
  f->stream = avformat_new_stream(f->out.get(), nullptr);
  if (!f->stream) return fail(kAudio_MemFullError, errorText(AVERROR(ENOMEM)));
  AVCodecParameters* par = f->stream->codecpar;
  par->codec_type = AVMEDIA_TYPE_AUDIO;
  par->codec_id = codec;
  par->sample_rate = int(inFormat->mSampleRate);
  av_channel_layout_default(&par->ch_layout, int(inFormat->mChannelsPerFrame));
  par->frame_size = int(inFormat->mFramesPerPacket);
  if (inFormat->mBytesPerPacket > 0) par->block_align = int(inFormat->mBytesPerPacket);
  if (codec == AV_CODEC_ID_ALAC) {
    static const int depths[] = {16, 16, 20, 24, 32};
    par->bits_per_raw_sample = depths[std::min<uint32_t>(inFormat->mFormatFlags, 4)];
  }
  if (inFormat->mFormatID == kAudioFormatLinearPCM) {
    par->bits_per_coded_sample = int(inFormat->mBitsPerChannel);
    par->frame_size = 1;
  }
  if (codec == AV_CODEC_ID_ADPCM_IMA_QT) par->bits_per_coded_sample = 4;
  f->stream->time_base = AVRational{1, par->sample_rate};
  f->patchFd.reset(::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!f->patchFd)
    return fail(errno == ENOENT ? kAudioFileFileNotFoundError : kAudioFilePermissionsError, std::strerror(errno));
  // The take's lock: the repair of unfinished takes skips a file someone is writing.
  flock(f->patchFd.get(), LOCK_EX | LOCK_NB);
  const int ioSize = f->buffered ? kBufferedIOSize : kIOBufferSize;
  auto* ioBuffer = static_cast<uint8_t*>(av_malloc(size_t(ioSize)));
  if (!ioBuffer) return fail(kAudio_MemFullError, errorText(AVERROR(ENOMEM)));
  f->out->pb = avio_alloc_context(ioBuffer, ioSize, 1, f.get(), nullptr, writeToFile, seekFile);
  if (!f->out->pb) {
    av_free(ioBuffer);
    return fail(kAudio_MemFullError, errorText(AVERROR(ENOMEM)));
  }
  f->out->flags |= AVFMT_FLAG_CUSTOM_IO;
  if (f->buffered) {
    // The muxer would otherwise hand every packet to the file at once: one system call a packet.
    f->out->flush_packets = 0;
    f->out->flags &= ~AVFMT_FLAG_FLUSH_PACKETS;
  }
  *outAudioFile = f.release();
  return noErr;
}

OSStatus AudioFileOpenURL(const std::string& path, AudioFilePermissions inPermissions, AudioFileTypeID,
                          AudioFileID* outAudioFile) {
  if (!outAudioFile) return kAudio_ParamError;
  *outAudioFile = nullptr;
  if (!(inPermissions & kAudioFileReadPermission)) return kAudioFilePermissionsError;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return kAudioFileFileNotFoundError;
  auto f = std::make_unique<OpaqueAudioFileID>();
  f->path = path;
  if (!rewind(f.get())) return kAudioFileInvalidFileError;
  f->streamIndex = av_find_best_stream(f->in.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (f->streamIndex < 0) {
    NSLog("Cannot open %@: %@", path, errorText(f->streamIndex));
    return kAudioFileInvalidFileError;
  }
  f->format = describe(f->in->streams[f->streamIndex]->codecpar);
  f->adts = std::strcmp(f->in->iformat->name, "aac") == 0;
  *outAudioFile = f.release();
  return noErr;
}

OSStatus AudioFileClose(AudioFileID inAudioFile) {
  if (!inAudioFile) return kAudio_ParamError;
  std::unique_ptr<OpaqueAudioFileID> f(inAudioFile);
  OSStatus status = noErr;
  if (f->writing) {
    if (!f->headerWritten) status = writeHeader(f.get());
    if (f->headerWritten) {
      int rc = av_write_trailer(f->out.get());
      if (rc < 0) {
        NSLog("Cannot finish %@: %@", f->path, errorText(rc));
        status = kAudioFileUnspecifiedError;
      }
    }
    const int64_t finalSize = avio_tell(f->out->pb);
    avio_flush(f->out->pb);
    if (int rc = f->out->pb->error; rc < 0 && status == noErr) {
      NSLog("Cannot finish %@: %@", f->path, errorText(rc));
      status = kAudioFileUnspecifiedError;
    }
    f->out.reset();
    // CAF's trailer ends with its packet table: a longer one written earlier must not trail it.
    if (status == noErr && f->tablePackets > 0 && ftruncate(f->patchFd.get(), off_t(finalSize)) != 0)
      status = kAudioFileUnspecifiedError;
    if (status == noErr && f->fragmented && f->packetsWritten > 0) {
      // The fragments become one ordinary file that every player and tag writer reads. When that
      // fails the fragmented file stays: it is complete and readable. Without a packet there is
      // no fragment: the index written up front already describes the empty track.
      std::string error;
      if (!AudioFileDefragment(f->path, false, &error)) NSLog("Cannot finish %@: %@", f->path, error);
    }
    if (int error = f->patchFd.reset(); error != 0 && status == noErr) {
      NSLog("Cannot finish %@: %@", f->path, std::strerror(error));
      status = kAudioFileUnspecifiedError;
    }
  }
  return status;
}

OSStatus AudioFileCloseAfterCrash(AudioFileID f) {
  if (!f || !f->writing) return kAudio_ParamError;
  // Everything written is on disk already (every write is flushed, CAF's table and fragments
  // included); only the plain size fields may trail the data by the last write. The descriptor is
  // the muxer's too: closing it closes the file.
  const int savedErrno = errno;
  if (f->headerWritten && isPcmContainer(f->type)) writePcmSizes(f);
  f->patchFd.reset();
  errno = savedErrno;
  return noErr;
}

OSStatus AudioFileWritePackets(AudioFileID f, bool, uint32_t inNumBytes,
                               const AudioStreamPacketDescription* inPacketDescriptions,
                               int64_t inStartingPacket, uint32_t* ioNumPackets, const void* inBuffer) {
  if (!f || !ioNumPackets || (!inBuffer && *ioNumPackets > 0)) return kAudio_ParamError;
  if (!f->writing) return kAudioFilePermissionsError;
  if (inStartingPacket != f->packetsWritten) return kAudioFileInvalidPacketOffsetError;
  const uint32_t fixed = f->format.mBytesPerPacket;
  if (fixed == 0 && !inPacketDescriptions && *ioNumPackets > 0) return kAudio_ParamError;
  if (fixed == 0) {
    for (uint32_t i = 0; i < *ioNumPackets; ++i) {
      const auto& d = inPacketDescriptions[i];
      if (d.mStartOffset < 0 || uint64_t(d.mStartOffset) + d.mDataByteSize > inNumBytes) return kAudio_ParamError;
    }
  }
  if (!f->headerWritten) {
    OSStatus status = writeHeader(f);
    if (status != noErr) {
      *ioNumPackets = 0;
      return status;
    }
  }
  const auto* bytes = static_cast<const uint8_t*>(inBuffer);
  const AVRational rateBase{1, int(f->format.mSampleRate)};
  AVPacket* pkt = f->packet.get();
  auto send = [&](const uint8_t* data, uint32_t size, int64_t frames) {
    int rc = av_new_packet(pkt, int(size));
    if (rc >= 0) {
      std::memcpy(pkt->data, data, size);
      pkt->stream_index = 0;
      pkt->pts = pkt->dts = f->framesWritten;
      pkt->duration = frames;
      pkt->flags |= AV_PKT_FLAG_KEY;
      av_packet_rescale_ts(pkt, rateBase, f->stream->time_base);
      rc = av_write_frame(f->out.get(), pkt);
      av_packet_unref(pkt);
    }
    if (rc < 0) {
      NSLog("Cannot write to %@: %@", f->path, errorText(rc));
      return false;
    }
    f->framesWritten += frames;
    f->dataBytes += size;
    return true;
  };
  const bool keepsTable = f->type == kAudioFileCAFType && fixed == 0 && f->sizeField1 >= 0 && !f->buffered;
  const int64_t dataBefore = f->dataBytes.load();
  const size_t entriesBefore = f->tableEntries.size();
  const int64_t tablePacketsBefore = f->tablePackets;
  int64_t tableAheadAt = -1;
  if (keepsTable && *ioNumPackets > 0) {
    // The file always holds a packet table on disk: the new table is written first, past both the
    // new data and the old table, then the data (over the old table), then the table again right
    // behind the data, then the data size that makes it the one readers find. A kill in between
    // leaves a whole table that describes all the data before it (the repair finds it).
    uint64_t newBytes = 0;
    int64_t newFrames = 0;
    for (uint32_t i = 0; i < *ioNumPackets; ++i) {
      const auto& d = inPacketDescriptions[i];
      newBytes += d.mDataByteSize;
      newFrames += d.mVariableFramesInPacket ? d.mVariableFramesInPacket : f->format.mFramesPerPacket;
      appendTableEntry(f, d.mDataByteSize);
    }
    auto table = cafTable(f, f->tablePackets, f->tableEntries.size(), f->framesWritten + newFrames);
    const int64_t at = cafDataStart(f) + dataBefore + std::max(int64_t(newBytes), f->tableOnDisk);
    if (writeAt(f->patchFd.get(), at, table.data(), table.size())) tableAheadAt = at;
    f->tableEntries.resize(entriesBefore);
    f->tablePackets = tablePacketsBefore;
  }
  uint32_t written = 0;
  OSStatus status = noErr;
  if (fixed > 0) {
    const uint32_t count = std::min(*ioNumPackets, inNumBytes / fixed);
    if (count > 0 && send(bytes, count * fixed, int64_t(count) * std::max<uint32_t>(1, f->format.mFramesPerPacket)))
      written = count;
    else if (count > 0)
      status = kAudioFileUnspecifiedError;
    f->maxPacketWritten = fixed;
  } else {
    for (uint32_t i = 0; i < *ioNumPackets; ++i) {
      const auto& d = inPacketDescriptions[i];
      const int64_t frames = d.mVariableFramesInPacket ? d.mVariableFramesInPacket : f->format.mFramesPerPacket;
      if (!send(bytes + d.mStartOffset, d.mDataByteSize, frames)) {
        status = kAudioFileUnspecifiedError;
        break;
      }
      if (f->type == kAudioFileCAFType) appendTableEntry(f, d.mDataByteSize);
      f->maxPacketWritten = std::max(f->maxPacketWritten, d.mDataByteSize);
      ++written;
    }
  }
  f->packetsWritten += written;
  *ioNumPackets = written;
  // Fragmented files end the fragment with every call, so each write stands on its own on disk.
  if (f->fragmented && written > 0) {
    if (int rc = av_write_frame(f->out.get(), nullptr); rc < 0) {
      NSLog("Cannot write to %@: %@", f->path, errorText(rc));
      status = kAudioFileUnspecifiedError;
    }
  }
  if (f->buffered) {
    // Finished by the muxer's trailer at close; a write the system refused is reported now.
    if (f->out->pb->error < 0 && status == noErr) {
      NSLog("Cannot write to %@: %@", f->path, errorText(f->out->pb->error));
      status = kAudioFileUnspecifiedError;
    }
    return status;
  }
  // Straight to the file: a take must survive the process.
  if (OSStatus flushed = flushToDisk(f, status == noErr); flushed != noErr && status == noErr) status = flushed;
  if (isPcmContainer(f->type)) {
    writePcmSizes(f);
  } else if (keepsTable && (written > 0 || f->tablePackets > 0)) {
    auto table = cafTable(f, f->tablePackets, f->tableEntries.size(), f->framesWritten);
    const int64_t at = cafDataStart(f) + f->dataBytes.load();
    if (tableAheadAt != at || written != *ioNumPackets || status != noErr)
      writeAt(f->patchFd.get(), at, table.data(), table.size());
    writeCafDataSize(f, f->dataBytes.load());
    // The copy written ahead lies past the table's end now.
    if (tableAheadAt > at && ftruncate(f->patchFd.get(), off_t(at + int64_t(table.size()))) != 0 && status == noErr)
      status = kAudioFileUnspecifiedError;
    f->tableOnDisk = int64_t(table.size());
  } else if (f->type == kAudioFileCAFType && f->sizeField1 >= 0) {
    writeCafDataSize(f, f->dataBytes.load());
  }
  return status;
}

OSStatus AudioFileReadPacketData(AudioFileID f, bool, uint32_t* ioNumBytes,
                                 AudioStreamPacketDescription* outPacketDescriptions, int64_t inStartingPacket,
                                 uint32_t* ioNumPackets, void* outBuffer) {
  if (!f || !ioNumBytes || !ioNumPackets || !outBuffer || inStartingPacket < 0) return kAudio_ParamError;
  if (f->writing) return kAudioFilePermissionsError;
  if (inStartingPacket < f->cursor && !rewind(f)) return kAudioFileInvalidFileError;

  std::vector<uint8_t> packet;
  while (f->cursor < inStartingPacket) {
    if (!nextPacket(f, packet)) {
      *ioNumBytes = *ioNumPackets = 0;
      return noErr;
    }
    ++f->cursor;
  }
  uint32_t count = 0, used = 0;
  auto* out = static_cast<uint8_t*>(outBuffer);
  while (count < *ioNumPackets && nextPacket(f, packet)) {
    if (used + packet.size() > *ioNumBytes) {
      f->peeked.swap(packet);
      f->hasPeeked = true;
      break;
    }
    if (!packet.empty()) std::memcpy(out + used, packet.data(), packet.size());  // an empty packet has no data
    if (outPacketDescriptions) {
      outPacketDescriptions[count].mStartOffset = used;
      outPacketDescriptions[count].mDataByteSize = uint32_t(packet.size());
      outPacketDescriptions[count].mVariableFramesInPacket = 0;
    }
    used += uint32_t(packet.size());
    ++count;
    ++f->cursor;
  }
  *ioNumBytes = used;
  *ioNumPackets = count;
  return noErr;
}

OSStatus AudioFileGetPropertyInfo(AudioFileID f, AudioFilePropertyID id, uint32_t* outDataSize, uint32_t* isWritable) {
  if (!f) return kAudio_ParamError;
  uint32_t size = 0, writable = 0;
  switch (id) {
    case kAudioFilePropertyDataFormat: size = sizeof(AudioStreamBasicDescription); break;
    case kAudioFilePropertyMagicCookieData:
      if (f->writing) {
        size = uint32_t(f->cookie.size());
        writable = 1;
      } else {
        const AVCodecParameters* par = f->in->streams[f->streamIndex]->codecpar;
        size = uint32_t(std::max(0, par->extradata_size));
      }
      break;
    case kAudioFilePropertyAudioDataPacketCount: size = sizeof(uint64_t); break;
    case kAudioFilePropertyPacketSizeUpperBound:
    case kAudioFilePropertyMaximumPacketSize:
    case kAudioFilePropertyBitRate: size = sizeof(uint32_t); break;
    case kAudioFilePropertySourceBitDepth: size = sizeof(int32_t); break;
    case kAudioFilePropertyEstimatedDuration: size = sizeof(double); break;
    case kAudioFilePropertyInfoDictionary:
    case kAudioFilePropertyAlbumArtwork:
      size = sizeof(void*);
      writable = f->writing && !f->headerWritten;
      break;
    default: return kAudioFileUnsupportedPropertyError;
  }
  if (outDataSize) *outDataSize = size;
  if (isWritable) *isWritable = writable;
  return noErr;
}

OSStatus AudioFileGetProperty(AudioFileID f, AudioFilePropertyID id, uint32_t* ioDataSize, void* out) {
  if (!f || !ioDataSize || !out) return kAudio_ParamError;
  auto put = [&](const void* value, uint32_t size) {
    if (*ioDataSize < size) return kAudioFileBadPropertySizeError;
    std::memcpy(out, value, size);
    *ioDataSize = size;
    return noErr;
  };
  const AVCodecParameters* par = f->writing ? f->stream->codecpar : f->in->streams[f->streamIndex]->codecpar;
  switch (id) {
    case kAudioFilePropertyDataFormat: return put(&f->format, sizeof f->format);
    case kAudioFilePropertyMagicCookieData: {
      if (f->writing) {
        const uint32_t size = std::min<uint32_t>(*ioDataSize, uint32_t(f->cookie.size()));
        std::memcpy(out, f->cookie.data(), size);
        *ioDataSize = size;
        return noErr;
      }
      const uint32_t size = std::min<uint32_t>(*ioDataSize, uint32_t(std::max(0, par->extradata_size)));
      if (size) std::memcpy(out, par->extradata, size);
      *ioDataSize = size;
      return noErr;
    }
    case kAudioFilePropertyAudioDataPacketCount: {
      uint64_t count = f->writing ? uint64_t(f->packetsWritten) : (scan(f), f->packetCount);
      return put(&count, sizeof count);
    }
    case kAudioFilePropertyPacketSizeUpperBound:
    case kAudioFilePropertyMaximumPacketSize: {
      uint32_t bound = f->format.mBytesPerPacket;
      if (bound == 0) bound = f->writing ? f->maxPacketWritten : (scan(f), f->maxPacketSize);
      return put(&bound, sizeof bound);
    }
    case kAudioFilePropertySourceBitDepth: {
      int32_t depth = 0;
      if (f->format.mFormatID == kAudioFormatLinearPCM)
        depth = (f->format.mFormatFlags & kAudioFormatFlagIsFloat) ? -int32_t(f->format.mBitsPerChannel)
                                                                    : int32_t(f->format.mBitsPerChannel);
      else if (par->bits_per_raw_sample > 0)
        depth = par->bits_per_raw_sample;
      return put(&depth, sizeof depth);
    }
    case kAudioFilePropertyBitRate: {
      int64_t rate = par->bit_rate;
      if (rate <= 0 && !f->writing) rate = f->in->bit_rate;
      if (rate <= 0 && f->format.mBytesPerFrame > 0) rate = int64_t(f->format.mSampleRate * f->format.mBytesPerFrame * 8);
      uint32_t value = uint32_t(std::max<int64_t>(0, rate));
      return put(&value, sizeof value);
    }
    case kAudioFilePropertyEstimatedDuration: {
      // A file being read answers what the probe answers: the header's length bounded by the data.
      double seconds = f->writing ? double(f->framesWritten) / f->format.mSampleRate
                                  : AudioDurationProbe::durationOfFile(f->path);
      if (!(seconds >= 0)) seconds = !f->writing && f->in->duration > 0 ? double(f->in->duration) / AV_TIME_BASE : 0.0;
      return put(&seconds, sizeof seconds);
    }
    case kAudioFilePropertyInfoDictionary: {
      auto* value = &f->info;
      return put(&value, sizeof value);
    }
    case kAudioFilePropertyAlbumArtwork: {
      auto* value = &f->artwork;
      return put(&value, sizeof value);
    }
    default: return kAudioFileUnsupportedPropertyError;
  }
}

OSStatus AudioFileSetProperty(AudioFileID f, AudioFilePropertyID id, uint32_t inDataSize, const void* data) {
  if (!f || (!data && inDataSize > 0)) return kAudio_ParamError;
  if (!f->writing) return kAudioFilePermissionsError;
  switch (id) {
    case kAudioFilePropertyMagicCookieData: {
      std::vector<uint8_t> cookie(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + inDataSize);
      if (f->headerWritten) return cookie == f->cookie ? noErr : kAudioFileOperationNotSupportedError;
      f->cookie = std::move(cookie);
      return noErr;
    }
    case kAudioFilePropertyInfoDictionary:
    case kAudioFilePropertyAlbumArtwork: {
      if (inDataSize != sizeof(void*)) return kAudioFileBadPropertySizeError;
      if (f->headerWritten) return kAudioFileOperationNotSupportedError;
      const void* pointer = *static_cast<const void* const*>(data);
      if (!pointer) return kAudio_ParamError;
      if (id == kAudioFilePropertyInfoDictionary)
        f->info = *static_cast<const AudioFileInfoDictionary*>(pointer);
      else
        f->artwork = *static_cast<const std::vector<uint8_t>*>(pointer);
      return noErr;
    }
    default: return kAudioFileUnsupportedPropertyError;
  }
}
