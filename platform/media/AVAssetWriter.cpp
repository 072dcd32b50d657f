/*
 * Writes one audio track, and optionally an H.264 video track, into a file of a chosen type.
 * assetWriterWithURL maps the file type to an AudioToolbox type, and addInput takes at most one
 * audio input and one video input. startWriting turns the audio settings into a stream
 * description, creates the file, sets its metadata and opens the inputs. Each appended audio
 * buffer is either written straight into the file when it already matches the file's PCM format,
 * or converted to float, pushed into the AudioQueueEncoder and drained into the file as packets.
 * The writer reaches into the input's file_, encoder_, format_ and error_, so calls must go in
 * order: create, addInput, startWriting, append, then finishWritingWithCompletionHandler or
 * cancelWriting.
 */
#include "platform/media/AVAssetWriter.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>

#include "platform/media/AudioQueueEncoder.h"
#include "platform/media/H264TrackEncoder.h"

namespace {

// Returns 0 for any type not in the table, and assetWriterWithURL treats 0 as a type it cannot
// write.
AudioFileTypeID fileTypeFor(const AVFileType& type) {
  static const std::map<AVFileType, AudioFileTypeID> types = {
      {AVFileTypeAppleM4A, kAudioFileM4AType},        {AVFileTypeMPEG4, kAudioFileMPEG4Type},
      {AVFileTypeCoreAudioFormat, kAudioFileCAFType}, {AVFileTypeAIFC, kAudioFileAIFCType},
      {AVFileTypeAIFF, kAudioFileAIFFType},           {AVFileTypeWAVE, kAudioFileWAVEType},
      {AVFileTypeADTS, kAudioFileAAC_ADTSType}};
  auto it = types.find(type);
  return it == types.end() ? 0 : it->second;
}

// The stream description the settings ask for; mFormatID 0 when they name nothing writable.
AudioStreamBasicDescription describe(const AVAudioSettings& dictionary) {
  // A missing key reads as 0, except the linear PCM depth, which defaults to 16 bits, and the
  // flags, which default to false.
  const PlistValue settings(dictionary);
  AudioStreamBasicDescription f;
  f.mFormatID = AudioFormatID(settings[AVFormatIDKey].integerValue().value_or(0));
  f.mSampleRate = settings[AVSampleRateKey].realValue().value_or(0);
  f.mChannelsPerFrame = uint32_t(settings[AVNumberOfChannelsKey].integerValue().value_or(0));
  const uint32_t ch = f.mChannelsPerFrame;
  switch (f.mFormatID) {
    case kAudioFormatLinearPCM: {
      const bool isFloat = settings[AVLinearPCMIsFloatKey].boolValue().value_or(false);
      f.mBitsPerChannel = uint32_t(settings[AVLinearPCMBitDepthKey].integerValue().value_or(16));
      f.mFormatFlags = (isFloat ? kAudioFormatFlagIsFloat : kAudioFormatFlagIsSignedInteger) | kAudioFormatFlagIsPacked |
                       (settings[AVLinearPCMIsBigEndianKey].boolValue().value_or(false) ? kAudioFormatFlagIsBigEndian : 0);
      // Packed interleaved frames: for example 2 channels of 24 bits take 2 × 24 / 8 = 6 bytes,
      // and each packet holds one frame.
      f.mBytesPerFrame = f.mBytesPerPacket = ch * f.mBitsPerChannel / 8;
      f.mFramesPerPacket = 1;
      break;
    }
    case kAudioFormatMPEG4AAC:
      f.mFormatFlags = kMPEG4Object_AAC_LC;
      f.mFramesPerPacket = 1024;
      break;
    case kAudioFormatAppleLossless: {
      const int64_t bits = settings[AVEncoderBitDepthHintKey].integerValue().value_or(16);
      // The bit-depth hint is bucketed, so 20 bits is described as 24-bit source data and anything
      // above 24 as 32-bit.
      f.mFormatFlags = bits <= 16   ? kAppleLosslessFormatFlag_16BitSourceData
                       : bits <= 24 ? kAppleLosslessFormatFlag_24BitSourceData
                                    : kAppleLosslessFormatFlag_32BitSourceData;
      f.mFramesPerPacket = 4096;
      break;
    }
    case kAudioFormatAppleIMA4:
      f.mFormatFlags = 1;
      // IMA4 packs 64 frames into 34 bytes per channel, so a stereo packet is 68 bytes.
      f.mBytesPerPacket = 34 * ch;
      f.mFramesPerPacket = 64;
      break;
    // Any other format ID is marked unwritable.
    default: f.mFormatID = 0;
  }
  // A combination the encoder rejects is also marked unwritable, so startWriting fails with the
  // settings error rather than at encoder open.
  if (AudioQueueEncoder::check(f) != noErr) f.mFormatID = 0;
  return f;
}

// Assembles an unsigned value from the given number of bytes, most significant byte first when
// big. For example {0x01, 0x02} gives 0x0102 big-endian and 0x0201 little-endian.
uint64_t load(const uint8_t* p, uint32_t bytes, bool big) {
  uint64_t v = 0;
  for (uint32_t i = 0; i < bytes; ++i) v |= uint64_t(p[i]) << (big ? (bytes - 1 - i) * 8 : i * 8);
  return v;
}

// Interleaved float of a linear PCM buffer.
bool toFloats(const CMSampleBuffer& b, std::vector<float>& out) {
  const auto& f = b.format;
  const uint32_t bytes = f.mBitsPerChannel / 8;
  const bool big = f.mFormatFlags & kAudioFormatFlagIsBigEndian;
  const bool isFloat = f.mFormatFlags & kAudioFormatFlagIsFloat;
  // Only linear PCM of 2, 3 or 4 bytes per sample is accepted, and float only at 4 bytes. Anything
  // else returns false, so appendSampleBuffer refuses the buffer.
  if (f.mFormatID != kAudioFormatLinearPCM || bytes < 2 || bytes > 4 || (isFloat && bytes != 4)) return false;
  // Leftover bytes that do not make up a whole sample are ignored.
  const size_t count = b.data.size() / bytes;
  out.resize(count);
  const uint8_t* p = b.data.data();
  for (size_t i = 0; i < count; ++i, p += bytes) {
    uint64_t v = load(p, bytes, big);
    if (isFloat) {
      out[i] = std::bit_cast<float>(uint32_t(v));
    } else if (bytes == 2) {
      // Dividing by 32768 maps -32768 to exactly -1.0 and 32767 to just under 1.0.
      out[i] = float(int16_t(v)) / 32768.0f;
    } else if (bytes == 3) {
      // Shifting left then arithmetically right by 8 sign-extends the 24-bit value. For example
      // 0xFFFFFF becomes -1, giving -1/8388608.
      out[i] = float(int32_t(uint32_t(v) << 8) >> 8) / 8388608.0f;
    } else {
      // The division is done in double so the 32-bit integer is scaled before being narrowed to
      // float.
      out[i] = float(double(int32_t(v)) / 2147483648.0);
    }
  }
  return true;
}

}  // namespace

std::shared_ptr<AVAssetWriterInput> AVAssetWriterInput::assetWriterInputWithMediaType(const AVMediaKind& mediaType,
                                                                                       AVAudioSettings outputSettings) {
  std::shared_ptr<AVAssetWriterInput> input(new AVAssetWriterInput());
  input->mediaType_ = mediaType;
  input->settings_ = std::move(outputSettings);
  return input;
}

AVAssetWriterInput::~AVAssetWriterInput() = default;

// The observer is told only about real changes, so a repeated markAsFinished notifies once.
void AVAssetWriterInput::setReady(bool ready) {
  if (ready_ == ready) return;
  ready_ = ready;
  if (observer_) observer_(ready);
}

// Called by startWriting after format_ is set and the file is created.
bool AVAssetWriterInput::open(AudioFileID file, std::string& error) {
  file_ = file;
  encoder_ = std::make_unique<AudioQueueEncoder>(format_);
  // Until the first buffer tells otherwise the input is in the output's own rate and channels.
  encoderRate_ = format_.mSampleRate;
  encoderChannels_ = format_.mChannelsPerFrame;
  // The encoder starts at the file's own rate and channel count; appendSampleBuffer may reopen it
  // before anything is written.
  if (encoder_->open(encoderRate_, encoderChannels_) != noErr) {
    error = "The encoder for the writer's settings cannot be opened";
    return false;
  }
  // A magic cookie, when the encoder produces one, goes into the file before any packet.
  std::vector<uint8_t> cookie = encoder_->magicCookie();
  if (!cookie.empty()) AudioFileSetProperty(file_, kAudioFilePropertyMagicCookieData, uint32_t(cookie.size()), cookie.data());
  // Appends fail until this point, because ready_ is still false.
  setReady(true);
  return true;
}

// Moves encoder output into the file at packet index packetsWritten_. With final set, the encoder
// is flushed first so its tail is included. Returns false once the file or encoder has been
// detached.
bool AVAssetWriterInput::drain(bool final) {
  if (!file_ || !encoder_) return false;
  if (final) encoder_->flush();
  uint32_t packets = 0;
  OSStatus status = noErr;
  if (encoder_->isPCM()) {
    const uint32_t bpp = format_.mBytesPerPacket;
    // Only whole packets are written and the rest stays in the encoder. For example, with 4 bytes
    // per packet and 10 bytes available, 2 packets are written and 2 bytes wait.
    packets = uint32_t(encoder_->pcmBytesAvailable() / bpp);
    if (packets == 0) return true;
    uint32_t n = packets;
    status = AudioFileWritePackets(file_, false, packets * bpp, nullptr, packetsWritten_, &n, encoder_->pcmBytes());
    encoder_->consumePcm(size_t(packets) * bpp);
  } else {
    auto& queue = encoder_->packets();
    if (queue.empty()) return true;
    batch_.clear();
    descriptions_.clear();
    for (const auto& p : queue) {
      // Each description gives the packet's offset within batch_, 0 variable frames, and its byte
      // size.
      descriptions_.push_back(AudioStreamPacketDescription{int64_t(batch_.size()), 0, uint32_t(p.data.size())});
      batch_.insert(batch_.end(), p.data.begin(), p.data.end());
    }
    packets = uint32_t(queue.size());
    queue.clear();
    uint32_t n = packets;
    // Formats with a fixed packet size, such as IMA4, are written without descriptions.
    const bool fixed = format_.mBytesPerPacket > 0;
    status = AudioFileWritePackets(file_, false, uint32_t(batch_.size()), fixed ? nullptr : descriptions_.data(),
                                   packetsWritten_, &n, batch_.data());
  }
  // After error_ is set, appendSampleBuffer refuses every later buffer.
  if (status != noErr) {
    error_ = "The file refused the audio written to it (" + std::to_string(status) + ")";
    return false;
  }
  packetsWritten_ += packets;
  return true;
}

// Byte order is not compared because the caller swaps it. Requiring an empty encoder and an
// encoder still at the file's rate and channels keeps direct writes from overtaking or mixing with
// encoded audio.
bool AVAssetWriterInput::writesUnchanged(const AudioStreamBasicDescription& f) const {
  const AudioFormatFlags kind = kAudioFormatFlagIsFloat | kAudioFormatFlagIsSignedInteger;
  return encoder_->isPCM() && f.mFormatID == kAudioFormatLinearPCM && f.mBitsPerChannel == format_.mBitsPerChannel &&
         f.mChannelsPerFrame == format_.mChannelsPerFrame && f.mBytesPerFrame == format_.mBytesPerFrame &&
         (f.mFormatFlags & kind) == (format_.mFormatFlags & kind) && std::fabs(f.mSampleRate - format_.mSampleRate) < 0.5 &&
         std::fabs(encoderRate_ - format_.mSampleRate) < 0.5 && encoderChannels_ == format_.mChannelsPerFrame &&
         encoder_->pcmBytesAvailable() == 0;
}

bool AVAssetWriterInput::appendSampleBuffer(const CMSampleBufferRef& buffer) {
  // Refused before startWriting, after markAsFinished, and after any earlier write error.
  if (!ready_ || !buffer || !encoder_ || !error_.empty()) return false;
  // The buffer must hold whole frames to be written directly.
  if (buffer->format.mBytesPerFrame > 0 && buffer->data.size() % buffer->format.mBytesPerFrame == 0 &&
      writesUnchanged(buffer->format)) {
    // PCM already in the file's format: the samples go to the file as they are (byte-swapped
    // where only the byte order differs), without a round trip through float.
    const uint32_t frames = uint32_t(buffer->data.size() / format_.mBytesPerFrame);
    const void* bytes = buffer->data.data();
    // Each sample's bytes are reversed in place of width. For example, a 3-byte sample a b c is
    // written as c b a.
    if ((buffer->format.mFormatFlags & kAudioFormatFlagIsBigEndian) != (format_.mFormatFlags & kAudioFormatFlagIsBigEndian)) {
      const uint32_t width = format_.mBitsPerChannel / 8;
      batch_.resize(buffer->data.size());
      for (size_t i = 0; i < batch_.size(); i += width)
        for (uint32_t b = 0; b < width; ++b) batch_[i + b] = buffer->data[i + width - 1 - b];
      bytes = batch_.data();
    }
    uint32_t n = frames;
    // An empty buffer succeeds without touching the file.
    if (frames == 0) return true;
    const OSStatus status =
        AudioFileWritePackets(file_, false, uint32_t(buffer->data.size()), nullptr, packetsWritten_, &n, bytes);
    if (status != noErr) {
      error_ = "The file refused the audio written to it (" + std::to_string(status) + ")";
      return false;
    }
    packetsWritten_ += n;
    return true;
  }
  if (!toFloats(*buffer, floats_)) return false;
  const uint32_t ch = buffer->format.mChannelsPerFrame;
  if (ch == 0) return false;
  // A different rate or channel count is accepted only while nothing has reached the file or the
  // encoder. The encoder is then reopened in the buffer's format; later changes are refused.
  if (std::fabs(buffer->format.mSampleRate - encoderRate_) > 0.5 || ch != encoderChannels_) {
    if (packetsWritten_ > 0 || encoder_->pcmBytesAvailable() > 0 || !encoder_->packets().empty()) return false;
    encoderRate_ = buffer->format.mSampleRate;
    encoderChannels_ = ch;
    if (encoder_->open(encoderRate_, encoderChannels_) != noErr) return false;
  }
  // The frame count is the sample count divided by channels, for example 2048 floats in stereo
  // give 1024 frames.
  encoder_->push(floats_.data(), floats_.size() / ch);
  return drain(false);
}

// Accepts only H.264 with both sides from 1 to kCVPixelBufferMaxSide.
bool AVAssetWriterInput::openVideo(std::string& error) {
  const PlistValue settings(settings_);
  const std::string codec = settings[AVVideoCodecKey].stringValue().value_or("");
  const int64_t width = settings[AVVideoWidthKey].integerValue().value_or(0);
  const int64_t height = settings[AVVideoHeightKey].integerValue().value_or(0);
  if (codec != AVVideoCodecH264 || width < 1 || height < 1 || width > kCVPixelBufferMaxSide ||
      height > kCVPixelBufferMaxSide) {
    error = "The writer's video settings are not writable";
    return false;
  }
  video_ = std::make_unique<H264TrackEncoder>();
  if (!video_->open(int(width), int(height), error)) return false;
  setReady(true);
  return true;
}

bool AVAssetWriterInput::appendPixelBuffer(const CVPixelBufferRef& buffer, CMTime presentationTime) {
  // The presentation time must be a whole number of seconds, and the encoder receives it in
  // seconds. For example, value 6000 at timescale 600 becomes 10, while 6001 is refused.
  if (!ready_ || !video_ || !error_.empty() || !presentationTime.isValid() ||
      presentationTime.value % presentationTime.timescale != 0)
    return false;
  if (!video_->append(buffer, presentationTime.value / presentationTime.timescale)) return false;
  return true;
}

std::shared_ptr<AVAssetWriterInputPixelBufferAdaptor>
AVAssetWriterInputPixelBufferAdaptor::assetWriterInputPixelBufferAdaptorWithAssetWriterInput(
    std::shared_ptr<AVAssetWriterInput> input) {
  // Returns null unless the input is a video input.
  if (!input || input->mediaType() != AVMediaTypeVideo) return nullptr;
  auto adaptor = std::make_shared<AVAssetWriterInputPixelBufferAdaptor>();
  adaptor->input_ = std::move(input);
  return adaptor;
}

bool AVAssetWriterInputPixelBufferAdaptor::appendPixelBuffer(const CVPixelBufferRef& buffer, CMTime presentationTime) {
  return input_ && input_->appendPixelBuffer(buffer, presentationTime);
}

// Clearing ready_ makes every later append return false.
void AVAssetWriterInput::markAsFinished() {
  finished_ = true;
  setReady(false);
}

// An unknown file type yields null and, when asked for, an error text.
std::shared_ptr<AVAssetWriter> AVAssetWriter::assetWriterWithURL(const std::string& path, const AVFileType& fileType,
                                                                 std::string* error) {
  AudioFileTypeID type = fileTypeFor(fileType);
  if (!type) {
    if (error) *error = "The writer cannot write files of type " + fileType;
    return nullptr;
  }
  return std::shared_ptr<AVAssetWriter>(new AVAssetWriter(path, type));
}

AVAssetWriter::~AVAssetWriter() { closeFile(); }

// The input's file and encoder are dropped before the file closes, so later drains and appends
// return false instead of using a closed file.
void AVAssetWriter::closeFile() {
  if (input_) {
    input_->file_ = nullptr;
    input_->encoder_.reset();
  }
  if (file_) AudioFileClose(file_);
  file_ = nullptr;
}

// Inputs can be added only before startWriting: one audio input, and one video input only for
// MPEG-4 files.
bool AVAssetWriter::canAddInput(const AVAssetWriterInput* input) const {
  if (!input || status_ != AVAssetWriterStatus::Unknown) return false;
  if (input->mediaType() == AVMediaTypeAudio) return !input_;
  return input->mediaType() == AVMediaTypeVideo && !videoInput_ && type_ == kAudioFileMPEG4Type;
}

void AVAssetWriter::addInput(std::shared_ptr<AVAssetWriterInput> input) {
  if (!canAddInput(input.get())) return;
  if (input->mediaType() == AVMediaTypeVideo)
    videoInput_ = std::move(input);
  else
    input_ = std::move(input);
}

bool AVAssetWriter::startWriting() {
  if (status_ != AVAssetWriterStatus::Unknown) return false;
  // Status is set to Failed first, so every early return below leaves the writer failed and it
  // cannot be started again.
  status_ = AVAssetWriterStatus::Failed;
  if (!input_) {
    error_ = "The writer has no input";
    return false;
  }
  input_->format_ = describe(input_->settings_);
  if (input_->format_.mFormatID == 0) {
    error_ = "The writer's input settings are not writable";
    return false;
  }
  // Nothing reads the file before it is finished: it is written in large pieces and finished once.
  OSStatus status = AudioFileCreateWithURL(path_, type_, &input_->format_,
                                           kAudioFileFlags_EraseFile | kAudioFileFlags_BufferedWrites, &file_);
  if (status != noErr) {
    error_ = "Cannot create " + path_ + " (" + std::to_string(status) + ")";
    file_ = nullptr;
    return false;
  }
  AudioFileInfoDictionary info;
  static const std::map<std::string, std::string> names = {{AVMetadataiTunesMetadataKeyArtist, "artist"},
                                                           {AVMetadataiTunesMetadataKeyAlbum, "album"},
                                                           {AVMetadataiTunesMetadataKeyEncodedBy, "encoding application"},
                                                           {AVMetadataiTunesMetadataKeyCopyright, "copyright"}};
  for (const auto& item : metadata_) {
    if (!item) continue;
    auto it = names.find(item->key);
    if (it != names.end() && !item->stringValue.empty()) info[it->second] = item->stringValue;
    if (item->key == AVMetadataiTunesMetadataKeyCoverArt && !item->dataValue.empty()) {
      const std::vector<uint8_t>* art = &item->dataValue;
      // The property receives the address of a pointer to the artwork bytes, not the bytes
      // themselves.
      AudioFileSetProperty(file_, kAudioFilePropertyAlbumArtwork, sizeof art, &art);
    }
  }
  if (!info.empty()) {
    const AudioFileInfoDictionary* dictionary = &info;
    AudioFileSetProperty(file_, kAudioFilePropertyInfoDictionary, sizeof dictionary, &dictionary);
  }
  // If either input fails to open, the file is closed and the partial file is removed. error_
  // keeps the input's text.
  if (!input_->open(file_, error_) || (videoInput_ && !videoInput_->openVideo(error_))) {
    closeFile();
    std::error_code ec;
    // The error_code overload keeps a failed remove from throwing.
    std::filesystem::remove(path_, ec);
    return false;
  }
  status_ = AVAssetWriterStatus::Writing;
  return true;
}

// Acts only while writing. The handler runs synchronously in every case, even when nothing was
// done.
void AVAssetWriter::finishWritingWithCompletionHandler(const std::function<void()>& handler) {
  if (status_ == AVAssetWriterStatus::Writing) {
    if (!input_->finished_) input_->markAsFinished();
    // drain(true) flushes the encoder's remaining audio, and it is skipped when an append already
    // failed.
    bool ok = input_->error_.empty() && input_->drain(true);
    OSStatus closed = file_ ? AudioFileClose(file_) : noErr;
    file_ = nullptr;
    input_->file_ = nullptr;
    input_->encoder_.reset();
    // A close failure is reported only when no earlier error exists, so the first error is kept.
    if (ok && closed != noErr) input_->error_ = "Cannot finish " + path_;
    ok = ok && closed == noErr;
    if (videoInput_) {
      if (!videoInput_->finished_) videoInput_->markAsFinished();
      // The video is finished and muxed into the closed file only when the audio succeeded.
      if (ok && videoInput_->video_)
        ok = videoInput_->video_->finish(videoInput_->error_) && videoInput_->video_->mux(path_, videoInput_->error_);
      videoInput_->video_.reset();
    }
    status_ = ok ? AVAssetWriterStatus::Completed : AVAssetWriterStatus::Failed;
  }
  if (handler) handler();
}

// Does nothing unless writing. Otherwise it detaches both inputs and deletes the partial file.
void AVAssetWriter::cancelWriting() {
  if (status_ != AVAssetWriterStatus::Writing) return;
  if (input_) input_->markAsFinished();
  if (videoInput_) {
    videoInput_->markAsFinished();
    videoInput_->video_.reset();
  }
  closeFile();
  std::error_code ec;
  std::filesystem::remove(path_, ec);
  status_ = AVAssetWriterStatus::Cancelled;
}

// The writer's own error comes first, then the audio input's, then the video input's.
std::string AVAssetWriter::error() const {
  if (!error_.empty()) return error_;
  if (input_ && !input_->error_.empty()) return input_->error_;
  return videoInput_ ? videoInput_->error_ : std::string();
}
