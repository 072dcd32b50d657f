#include "platform/media/AudioFile.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "platform/foundation/NSLog.h"

struct OpaqueAudioFileID {
  std::string path;
  bool writing = false;
  AudioFileTypeID type = 0;
  AudioStreamBasicDescription format{};

  // --- Writing ---
  AVFormatContext* out = nullptr;
  AVStream* stream = nullptr;
  bool headerWritten = false;
  std::vector<uint8_t> cookie;
  AudioFileInfoDictionary info;
  std::vector<uint8_t> artwork;
  int64_t packetsWritten = 0;
  int64_t framesWritten = 0;
  int64_t dataBytes = 0;
  uint32_t maxPacketWritten = 0;
  std::vector<uint32_t> packetSizes;  // CAF with variable packets: its packet table
  int64_t framesAtLastRewrite = 0;
  int patchFd = -1;
  int64_t sizeField1 = -1, sizeField2 = -1, sizeField3 = -1;  // header offsets found after the header

  // --- Reading ---
  AVFormatContext* in = nullptr;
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

std::string errorText(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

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

// Finds the header fields that hold sizes, once the muxer has written the header.
//  AIFF: field1 = FORM size, field2 = COMM frame count, field3 = SSND chunk start.
//  CAF:  field1 = data chunk start.
void locateSizeFields(OpaqueAudioFileID* f) {
  const bool caf = f->type == kAudioFileCAFType;
  uint8_t head[12];
  int64_t pos = caf ? 8 : 12;
  for (int guard = 0; guard < 32; ++guard) {
    if (pread(f->patchFd, head, 12, off_t(pos)) < (caf ? 12 : 8)) return;
    if (caf) {
      if (std::memcmp(head, "data", 4) == 0) {
        f->sizeField1 = pos;
        return;
      }
      pos += 12 + int64_t(getBE(head + 4, 8));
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

// Writes the sizes (and CAF's packet table) for what has been written so far, so that the file
// reads back whole up to here if it is never closed.
void rewriteSizes(OpaqueAudioFileID* f) {
  if (f->patchFd < 0) return;
  if (f->sizeField1 < 0) locateSizeFields(f);
  if (f->sizeField1 < 0) return;
  uint8_t field[8];
  if (f->type == kAudioFileCAFType) {
    const int64_t dataStart = f->sizeField1 + 12 + 4;  // chunk header, then the edit count
    putBE(field, uint64_t(f->dataBytes + 4), 8);
    if (!f->packetSizes.empty()) {
      std::vector<uint8_t> table(12 + 24);
      std::memcpy(table.data(), "pakt", 4);
      const int64_t fpp = f->format.mFramesPerPacket;
      const int64_t packets = int64_t(f->packetSizes.size());
      putBE(table.data() + 12, uint64_t(packets), 8);
      putBE(table.data() + 20, uint64_t(f->framesWritten), 8);
      putBE(table.data() + 28, 0, 4);
      putBE(table.data() + 32, uint64_t(std::max<int64_t>(0, packets * fpp - f->framesWritten)), 4);
      for (uint32_t size : f->packetSizes) {
        uint8_t groups[5];
        int n = 0;
        do {
          groups[n++] = uint8_t(size & 0x7f);
          size >>= 7;
        } while (size && n < 5);
        for (int i = n - 1; i >= 0; --i) table.push_back(uint8_t(groups[i] | (i ? 0x80 : 0)));
      }
      putBE(table.data() + 4, table.size() - 12, 8);
      writeAt(f->patchFd, dataStart + f->dataBytes, table.data(), table.size());
    }
    writeAt(f->patchFd, f->sizeField1 + 4, field, 8);
  } else {
    const int64_t blockAlign = f->stream->codecpar->block_align > 0 ? f->stream->codecpar->block_align : 1;
    const int64_t ssndData = f->sizeField3 + 16;
    putBE(field, uint64_t(ssndData + f->dataBytes - 8), 4);
    writeAt(f->patchFd, f->sizeField1, field, 4);
    if (f->sizeField2 >= 0) {
      putBE(field, uint64_t(f->dataBytes / blockAlign), 4);
      writeAt(f->patchFd, f->sizeField2, field, 4);
    }
    putBE(field, uint64_t(f->dataBytes + 8), 4);
    writeAt(f->patchFd, f->sizeField3 + 4, field, 4);
  }
  f->framesAtLastRewrite = f->framesWritten;
}

// Hands what the muxer buffered to the file. A write the system refused is reported by the call
// that made it (avio keeps the first error and answers it from then on).
OSStatus flushToDisk(OpaqueAudioFileID* f) {
  avio_flush(f->out->pb);
  if (f->out->pb->error >= 0) return noErr;
  NSLog("Cannot write to %@: %@", f->path, errorText(f->out->pb->error));
  return kAudioFileUnspecifiedError;
}

OSStatus writeHeader(OpaqueAudioFileID* f) {
  AVCodecParameters* par = f->stream->codecpar;
  std::vector<uint8_t> cookie = f->cookie;
  if (cookie.empty() && par->codec_id == AV_CODEC_ID_AAC) cookie = aacConfig(f->format.mSampleRate, f->format.mChannelsPerFrame);
  if (!cookie.empty()) {
    av_freep(&par->extradata);
    par->extradata = static_cast<uint8_t*>(av_mallocz(cookie.size() + AV_INPUT_BUFFER_PADDING_SIZE));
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
  int rc = avformat_write_header(f->out, nullptr);
  if (rc < 0) {
    NSLog("Cannot write the header of %@: %@", f->path, errorText(rc));
    return kAudioFileUnsupportedDataFormatError;
  }
  f->headerWritten = true;
  return flushToDisk(f);
}

void closeReader(OpaqueAudioFileID* f) {
  if (f->in) avformat_close_input(&f->in);
}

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
  AVPacket* pkt = av_packet_alloc();
  bool got = false;
  for (;;) {
    if (fixed > 0 && f->carry.size() >= fixed) {
      packet.assign(f->carry.begin(), f->carry.begin() + fixed);
      f->carry.erase(f->carry.begin(), f->carry.begin() + fixed);
      got = true;
      break;
    }
    if (av_read_frame(f->in, pkt) < 0) break;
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
  av_packet_free(&pkt);
  return got;
}

bool rewind(OpaqueAudioFileID* f) {
  closeReader(f);
  f->carry.clear();
  f->hasPeeked = false;
  f->cursor = 0;
  if (avformat_open_input(&f->in, f->path.c_str(), nullptr, nullptr) < 0) return false;
  return avformat_find_stream_info(f->in, nullptr) >= 0;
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
  AVFormatContext* ctx = nullptr;
  if (avformat_open_input(&ctx, f->path.c_str(), nullptr, nullptr) < 0) return;
  avformat_find_stream_info(ctx, nullptr);
  AVPacket* pkt = av_packet_alloc();
  uint64_t bytes = 0, count = 0;
  uint32_t largest = 0;
  while (av_read_frame(ctx, pkt) >= 0) {
    if (pkt->stream_index == f->streamIndex) {
      const uint32_t size = uint32_t(pkt->size) - adtsHeaderSize(f, pkt);
      bytes += size;
      ++count;
      largest = std::max(largest, size);
    }
    av_packet_unref(pkt);
  }
  av_packet_free(&pkt);
  avformat_close_input(&ctx);
  f->packetCount = fixed > 0 ? bytes / fixed : count;
  f->maxPacketSize = fixed > 0 ? fixed : largest;
}

}  // namespace

OSStatus AudioFileCreateWithURL(const std::string& path, AudioFileTypeID inFileType,
                                const AudioStreamBasicDescription* inFormat, uint32_t inFlags,
                                AudioFileID* outAudioFile) {
  if (!outAudioFile || !inFormat) return kAudio_ParamError;
  *outAudioFile = nullptr;
  const char* muxer = muxerFor(inFileType);
  if (!muxer) return kAudioFileUnsupportedFileTypeError;
  std::error_code ec;
  if (!(inFlags & kAudioFileFlags_EraseFile) && std::filesystem::exists(path, ec)) return kAudioFilePermissionsError;
  const AVCodecID codec = codecFor(*inFormat);
  if (codec == AV_CODEC_ID_NONE || inFormat->mSampleRate <= 0 || inFormat->mChannelsPerFrame == 0)
    return kAudioFileUnsupportedDataFormatError;

  auto f = std::make_unique<OpaqueAudioFileID>();
  f->path = path;
  f->writing = true;
  f->type = inFileType;
  f->format = *inFormat;
  if (avformat_alloc_output_context2(&f->out, nullptr, muxer, path.c_str()) < 0 || !f->out)
    return kAudioFileUnsupportedFileTypeError;
  if (avformat_query_codec(f->out->oformat, codec, FF_COMPLIANCE_NORMAL) != 1) {
    avformat_free_context(f->out);
    return kAudioFileUnsupportedDataFormatError;
  }
  f->stream = avformat_new_stream(f->out, nullptr);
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
  int rc = avio_open(&f->out->pb, path.c_str(), AVIO_FLAG_WRITE);
  if (rc < 0) {
    NSLog("Cannot create %@: %@", path, errorText(rc));
    avformat_free_context(f->out);
    return rc == AVERROR(ENOENT) ? kAudioFileFileNotFoundError : kAudioFilePermissionsError;
  }
  if (inFileType == kAudioFileCAFType || inFileType == kAudioFileAIFFType || inFileType == kAudioFileAIFCType)
    f->patchFd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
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
  if (!rewind(f.get())) {
    closeReader(f.get());
    return kAudioFileInvalidFileError;
  }
  f->streamIndex = av_find_best_stream(f->in, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (f->streamIndex < 0) {
    closeReader(f.get());
    return kAudioFileInvalidFileError;
  }
  f->format = describe(f->in->streams[f->streamIndex]->codecpar);
  f->adts = std::strcmp(f->in->iformat->name, "aac") == 0;
  *outAudioFile = f.release();
  return noErr;
}

OSStatus AudioFileClose(AudioFileID f) {
  if (!f) return kAudio_ParamError;
  OSStatus status = noErr;
  if (f->writing) {
    if (!f->headerWritten) status = writeHeader(f);
    if (f->headerWritten) {
      int rc = av_write_trailer(f->out);
      if (rc < 0) {
        NSLog("Cannot finish %@: %@", f->path, errorText(rc));
        status = kAudioFileUnspecifiedError;
      }
    }
    const int64_t finalSize = avio_tell(f->out->pb);
    avio_closep(&f->out->pb);
    if (f->patchFd >= 0) {
      // CAF's trailer ends with its packet table: a longer one rewritten earlier must not trail it.
      if (status == noErr && !f->packetSizes.empty() && ftruncate(f->patchFd, off_t(finalSize)) != 0)
        status = kAudioFileUnspecifiedError;
      ::close(f->patchFd);
    }
    avformat_free_context(f->out);
  }
  closeReader(f);
  delete f;
  return status;
}

OSStatus AudioFileWritePackets(AudioFileID f, bool, uint32_t inNumBytes,
                               const AudioStreamPacketDescription* inPacketDescriptions,
                               int64_t inStartingPacket, uint32_t* ioNumPackets, const void* inBuffer) {
  if (!f || !ioNumPackets || (!inBuffer && *ioNumPackets > 0)) return kAudio_ParamError;
  if (!f->writing) return kAudioFilePermissionsError;
  if (inStartingPacket != f->packetsWritten) return kAudioFileInvalidPacketOffsetError;
  const uint32_t fixed = f->format.mBytesPerPacket;
  if (fixed == 0 && !inPacketDescriptions && *ioNumPackets > 0) return kAudio_ParamError;
  if (!f->headerWritten) {
    OSStatus status = writeHeader(f);
    if (status != noErr) {
      *ioNumPackets = 0;
      return status;
    }
  }
  const auto* bytes = static_cast<const uint8_t*>(inBuffer);
  const AVRational rateBase{1, int(f->format.mSampleRate)};
  uint32_t written = 0;
  AVPacket* pkt = av_packet_alloc();
  auto send = [&](const uint8_t* data, uint32_t size, int64_t frames) {
    if (av_new_packet(pkt, int(size)) < 0) return false;
    std::memcpy(pkt->data, data, size);
    pkt->stream_index = 0;
    pkt->pts = pkt->dts = f->framesWritten;
    pkt->duration = frames;
    pkt->flags |= AV_PKT_FLAG_KEY;
    av_packet_rescale_ts(pkt, rateBase, f->stream->time_base);
    int rc = av_write_frame(f->out, pkt);
    av_packet_unref(pkt);
    if (rc < 0) {
      NSLog("Cannot write to %@: %@", f->path, errorText(rc));
      return false;
    }
    f->framesWritten += frames;
    f->dataBytes += size;
    return true;
  };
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
      if (d.mStartOffset < 0 || uint64_t(d.mStartOffset) + d.mDataByteSize > inNumBytes) {
        status = kAudio_ParamError;
        break;
      }
      const int64_t frames = d.mVariableFramesInPacket ? d.mVariableFramesInPacket : f->format.mFramesPerPacket;
      if (!send(bytes + d.mStartOffset, d.mDataByteSize, frames)) {
        status = kAudioFileUnspecifiedError;
        break;
      }
      if (f->type == kAudioFileCAFType) f->packetSizes.push_back(d.mDataByteSize);
      f->maxPacketWritten = std::max(f->maxPacketWritten, d.mDataByteSize);
      ++written;
    }
  }
  av_packet_free(&pkt);
  f->packetsWritten += written;
  *ioNumPackets = written;
  // Straight to the file: a take must survive the process.
  if (OSStatus flushed = flushToDisk(f); flushed != noErr && status == noErr) status = flushed;
  // CAF's packet table lies behind the data, where the next packets overwrite it: it is rewritten
  // after every call. Plain sizes are rewritten once a second.
  if (f->patchFd >= 0 && (!f->packetSizes.empty() ||
                          f->framesWritten - f->framesAtLastRewrite >= int64_t(f->format.mSampleRate)))
    rewriteSizes(f);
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
    std::memcpy(out + used, packet.data(), packet.size());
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
      double seconds = f->writing ? double(f->framesWritten) / f->format.mSampleRate
                       : f->in->duration > 0 ? double(f->in->duration) / AV_TIME_BASE
                                             : 0.0;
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
