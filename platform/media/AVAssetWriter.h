#pragma once
// Writes one audio file from linear PCM sample buffers: M4A, MPEG-4 and ADTS (AAC), CAF (Apple
// Lossless), AIFC (IMA4), AIFF and WAVE (linear PCM). An MPEG-4 writer also takes one video input
// (H.264, 32-bit ARGB pixel buffers appended through a pixel-buffer adaptor); its frames join the
// audio when the writing finishes. The input's settings name the codec, rate
// and channels; buffers in another rate or channel count are converted. Linear PCM buffers in the
// output's own sample format are written unchanged (only the byte order is turned where the file's
// differs); others go through float once. Encoding is done on the
// appending thread, so the input is always ready for more data: nobody waits for it.
//
// Metadata items in the iTunes key space (artist, album, encoded-by, copyright) become the
// file's tags where the container carries any.
//
// The file is written in large pieces and finished at the end (MPEG-4 with its index at the end):
// nothing reads it before finishWriting, and a writer ended with its process leaves no usable file.
//
// Threads: one thread at a time (the edit job's). finishWritingWithCompletionHandler finishes the
// file on the calling thread and then calls the handler there, before it returns.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/media/AVAudioSettings.h"
#include "platform/media/AVMetadataItem.h"
#include "platform/media/AudioFile.h"
#include "platform/media/CMSampleBuffer.h"
#include "platform/media/CVPixelBuffer.h"

class AudioQueueEncoder;
class H264TrackEncoder;

// Video settings: the codec (AVVideoCodecH264) and the frame size in pixels.
inline const std::string AVVideoCodecKey = "AVVideoCodecKey";
inline const std::string AVVideoWidthKey = "AVVideoWidthKey";
inline const std::string AVVideoHeightKey = "AVVideoHeightKey";
inline const std::string AVVideoCodecH264 = "avc1";

enum class AVAssetWriterStatus { Unknown, Writing, Completed, Failed, Cancelled };

class AVAssetWriterInput {
 public:
  static std::shared_ptr<AVAssetWriterInput> assetWriterInputWithMediaType(const AVMediaKind& mediaType,
                                                                            AVAudioSettings outputSettings);
  ~AVAssetWriterInput();

  const AVMediaKind& mediaType() const { return mediaType_; }
  void setExpectsMediaDataInRealTime(bool value) { realTime_ = value; }
  bool expectsMediaDataInRealTime() const { return realTime_; }
  // True from the writer's start until markAsFinished.
  bool isReadyForMoreMediaData() const { return ready_; }
  // Called with the new value whenever the readiness changes (the observer of "readyForMoreMediaData").
  void setReadinessObserver(std::function<void(bool)> observer) { observer_ = std::move(observer); }
  // False when the input is not writing, the buffer is not linear PCM or the file refused it.
  bool appendSampleBuffer(const CMSampleBufferRef& buffer);
  void markAsFinished();

 private:
  friend class AVAssetWriter;
  friend class AVAssetWriterInputPixelBufferAdaptor;
  bool appendPixelBuffer(const CVPixelBufferRef& buffer, CMTime presentationTime);
  bool openVideo(std::string& error);
  std::unique_ptr<H264TrackEncoder> video_;
  AVAssetWriterInput() = default;
  void setReady(bool ready);
  bool open(AudioFileID file, std::string& error);
  // Whether PCM buffers in format `f` can be written to the file as they are.
  bool writesUnchanged(const AudioStreamBasicDescription& f) const;
  bool drain(bool final);

  AVMediaKind mediaType_;
  AVAudioSettings settings_;
  AudioStreamBasicDescription format_{};
  bool realTime_ = false;
  bool ready_ = false;
  bool finished_ = false;
  std::function<void(bool)> observer_;
  AudioFileID file_ = nullptr;  // owned by the writer
  std::unique_ptr<AudioQueueEncoder> encoder_;
  double encoderRate_ = 0;
  uint32_t encoderChannels_ = 0;
  int64_t packetsWritten_ = 0;
  std::vector<float> floats_;
  std::vector<uint8_t> batch_;
  std::vector<AudioStreamPacketDescription> descriptions_;
  std::string error_;
};

// Appends pixel buffers to a video input at whole-second presentation times.
class AVAssetWriterInputPixelBufferAdaptor {
 public:
  static std::shared_ptr<AVAssetWriterInputPixelBufferAdaptor> assetWriterInputPixelBufferAdaptorWithAssetWriterInput(
      std::shared_ptr<AVAssetWriterInput> input);
  const std::shared_ptr<AVAssetWriterInput>& assetWriterInput() const { return input_; }
  // False when the input is not ready, the buffer does not fit the settings' size, or the time is
  // not after the last frame's.
  bool appendPixelBuffer(const CVPixelBufferRef& buffer, CMTime presentationTime);

 private:
  std::shared_ptr<AVAssetWriterInput> input_;
};

class AVAssetWriter {
 public:
  // Null (with `error`) for a file type it does not write. The file is created by startWriting.
  static std::shared_ptr<AVAssetWriter> assetWriterWithURL(const std::string& path, const AVFileType& fileType,
                                                           std::string* error = nullptr);
  ~AVAssetWriter();

  void setMetadata(std::vector<std::shared_ptr<AVMutableMetadataItem>> items) { metadata_ = std::move(items); }
  bool canAddInput(const AVAssetWriterInput* input) const;
  void addInput(std::shared_ptr<AVAssetWriterInput> input);
  // Creates the file (erasing one already there). False with status Failed and `error()` set when
  // the settings are not writable or the file cannot be created.
  bool startWriting();
  void startSessionAtSourceTime(CMTime) {}
  // Writes what the encoder still holds and closes the file; status Completed or Failed; then the
  // handler runs.
  void finishWritingWithCompletionHandler(const std::function<void()>& handler);
  void cancelWriting();

  AVAssetWriterStatus status() const { return status_; }
  std::string error() const;
  const std::string& outputURL() const { return path_; }

 private:
  AVAssetWriter(std::string path, AudioFileTypeID type) : path_(std::move(path)), type_(type) {}
  void closeFile();
  std::string path_;
  AudioFileTypeID type_;
  std::vector<std::shared_ptr<AVMutableMetadataItem>> metadata_;
  std::shared_ptr<AVAssetWriterInput> input_;
  std::shared_ptr<AVAssetWriterInput> videoInput_;
  AudioFileID file_ = nullptr;
  AVAssetWriterStatus status_ = AVAssetWriterStatus::Unknown;
  std::string error_;
};
