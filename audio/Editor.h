#pragma once
// The base of every converter and editor of recordings. One instance holds the parameters of one
// edit (a range to keep or remove, split times, the inputs of a mix or merge, a pitch factor, a
// volume multiple, a time scale, the ringtone and reminder flags) and runs it as a job on a
// thread of its own: AMR inputs are converted first, the source is built as a composition
// (split, mix, merge or the single input, then range, pitch, volume and speed in that order), read
// as PCM, pitch-shifted when asked, and handed to the output format's write operation.
//
// The caller learns of the job only by polling `progress`, `finished`, `error` and `cancelled`;
// the editor calls nobody back. Outputs go to the "editor" folder of the application's private
// tmp, AMR conversions to a folder of the job's own under "convert"; `clearFiles` removes both
// (with "middle.aif") at the next job's start. `finished` is set once the job's thread has done
// its work: a job stops at its first failed conversion.
//
// Threads: setters and convertWithUrl on the caller's thread; the job on its own thread, which
// keeps the editor alive; the state flags are atomics read from any thread; cancel from any
// thread. One job at a time per editor.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "audio/PitchShifter.h"
#include "platform/media/AVAssetReader.h"
#include "platform/media/AVAssetWriter.h"
#include "platform/media/AVAudioMix.h"
#include "platform/media/AVMutableComposition.h"

class AMRToAIF;

class Editor : public std::enable_shared_from_this<Editor> {
 public:
  // A new editor for a format key compared after upper-casing: "M4A", "AAC", "MP4", "M4R", "CAF",
  // "AIF", "AIFC", "AIFF", "WAV", "AMR"; anything else (empty included) gives the MP3 editor.
  static std::shared_ptr<Editor> createInstanceWithFormat(const std::string& format);
  // A new editor making an MPEG-4 video: the sound plus a still picture once per second.
  static std::shared_ptr<Editor> createVideoInstance();
  // A new transcript editor (EditorToText).
  static std::shared_ptr<Editor> createTextInstance();

  virtual ~Editor();

  // --- Caller parameters (kept between jobs) ---
  double startTime() const { return startTime_; }
  void setStartTime(double value) { startTime_ = value; }
  virtual double endTime() const { return endTime_; }
  void setEndTime(double value) { endTime_ = value; }
  bool isCut() const { return isCut_; }
  void setIsCut(bool value) { isCut_ = value; }
  const std::vector<double>& splitTimes() const { return splitTimes_; }
  void setSplitTimes(std::vector<double> value) { splitTimes_ = std::move(value); }
  // Empty: not a merge or mix job.
  const std::vector<std::string>& processURLs() const { return processURLs_; }
  void setProcessURLs(std::vector<std::string> value) { processURLs_ = std::move(value); }
  // Per-input volumes; set (even empty) makes the job a mix.
  const std::optional<std::vector<double>>& processParams() const { return processParams_; }
  void setProcessParams(std::optional<std::vector<double>> value) { processParams_ = std::move(value); }
  bool isAlign() const { return isAlign_; }
  void setIsAlign(bool value) { isAlign_ = value; }
  int64_t mixResultIndex() const { return mixResultIndex_; }
  void setMixResultIndex(int64_t value) { mixResultIndex_ = value; }
  bool isPitch() const { return isPitch_; }
  void setIsPitch(bool value) { isPitch_ = value; }
  float pitchShift() const { return pitchShift_; }
  void setPitchShift(float value) { pitchShift_ = value; }
  float volumeZoom() const { return volumeZoom_; }
  void setVolumeZoom(float value) { volumeZoom_ = value; }
  float scale() const { return scale_; }
  void setScale(float value) { scale_ = value; }
  bool isRing() const { return isRing_; }
  void setIsRing(bool value) { isRing_ = value; }
  bool isReminder() const { return isReminder_; }
  void setIsReminder(bool value) { isReminder_ = value; }

  // --- Job ---
  // Starts the job on a new thread with the input file (empty for a mix or merge) and returns.
  virtual void convertWithUrl(const std::string& url);
  virtual void cancel();
  virtual float progress() const { return progress_.load(); }
  bool finished() const { return finished_.load(); }
  bool error() const { return error_.load(); }
  bool cancelled() const { return cancelled_.load(); }
  // After success: the output file, or for a split job the "editor" folder holding the parts.
  std::string outputURL() const;
  virtual std::string toFormat() const { return format(); }

  // --- Output parameters chosen by input preparation (kept between jobs) ---
  virtual double sampleRate() const { return sampleRate_; }
  uint32_t numberOfChannels() const { return numberOfChannels_; }
  int16_t bitDepth() const { return bitDepth_; }
  uint32_t bitRate() const { return bitRate_; }
  bool isAMR() const { return isAMR_; }
  double allTime() const { return allTime_; }

  // --- Format answers ---
  virtual std::string format() const { return ""; }
  virtual std::optional<AVAudioSettings> outputSettings() const { return std::nullopt; }
  virtual std::string fileType() const { return ""; }

  // --- Temporary locations in the application's private tmp ---
  static std::string outputFolderURL();
  static std::string convertFolderURL();
  static std::string middleAudioURL();
  static void clearFiles();

  // The reader's PCM settings for the chosen output parameters.
  AVAudioSettings inputSettings() const;
  // Raises the output parameters to the maxima over the files and normalises them.
  void maxOutputParams(const std::vector<std::string>& urls);

 protected:
  Editor() = default;

  // --- Overridable operations ---
  virtual float subProcessScale() const;
  virtual float mainProcessScale() const;
  // Creates the writer for outputAudioURL; false when the output cannot be created.
  virtual bool subStart();
  virtual void startWriting();
  virtual void subStop(bool isLast);
  virtual void endProcess() {}
  virtual void subWrite(const CMSampleBufferRef& buffer);
  virtual void subWrite(uint8_t* /*bytes*/, size_t /*totalLength*/) {}
  virtual void subAudioMix() {}
  virtual void subBitDepth() {}

  // The finish of writer-less outputs (MP3, AMR): progress, cleanup of a cancel, finished.
  void commonFinish(bool isLast);
  void fail(const std::string& message = "");

  // --- Job steps ---
  void initParams();
  void convertThread(std::string url);
  std::optional<std::string> startProcess(const std::string& url);
  void generateOutputAudioURL();
  bool readingPass(const std::shared_ptr<AVAsset>& source, bool isLast);
  void pitchBuffer(CMSampleBuffer& buffer);

  // --- Operations on compositions ---
  std::vector<std::shared_ptr<AVAsset>> splitInputs(const std::string& url, double allTime);
  std::shared_ptr<AVAsset> mixInputs();
  std::shared_ptr<AVAsset> mergerInputs();
  std::shared_ptr<AVAsset> cutAsset(const std::shared_ptr<AVAsset>& asset, double allTime);
  std::shared_ptr<AVAsset> cropAsset(const std::shared_ptr<AVAsset>& asset, double allTime);
  std::shared_ptr<AVAsset> pitchAsset(const std::shared_ptr<AVAsset>& asset, double allTime);
  std::shared_ptr<AVAsset> volumeZoomAsset(const std::shared_ptr<AVAsset>& asset, double allTime);
  std::shared_ptr<AVAsset> adjustSpeedAsset(const std::shared_ptr<AVAsset>& asset, double allTime);
  // Copies [from, from + length) of every audio track of `asset` into a new composition, with
  // `volume` recorded per new track when given. Null (error set) when an insertion fails.
  std::shared_ptr<AVMutableComposition> wholeRange(const std::shared_ptr<AVAsset>& asset, double length,
                                                   std::optional<float> volume);
  // Shared rules of cut and crop around the ringtone mix.
  std::shared_ptr<AVAsset> rangeAsset(const std::shared_ptr<AVAsset>& asset, double allTime, bool cut);
  bool stopRequested() const { return cancelled_.load() || error_.load(); }

  // --- State (fields of the design; the writer ones are used by the base write path) ---
  std::shared_ptr<AVAssetWriter> assetWriter_;
  std::shared_ptr<AVAssetWriterInput> audioWriterInput_;
  std::shared_ptr<AVMutableAudioMix> audioMix_;
  float lastProcess_ = 0;
  bool isAMR_ = false;
  int16_t bitDepth_ = 0;
  double allTime_ = 0;
  std::string outputURL_;
  std::shared_ptr<AMRToAIF> convert_;
  double sampleRate_ = 0;
  uint32_t numberOfChannels_ = 0;
  uint32_t bitRate_ = 0;
  bool isRing_ = false, isReminder_ = false, isPitch_ = false, isCut_ = false, isAlign_ = false;
  std::atomic<bool> isReadyForMoreMediaData_{false};
  std::atomic<bool> finished_{false}, error_{false}, cancelled_{false};
  float pitchShift_ = 0, volumeZoom_ = 0, scale_ = 0;
  std::atomic<float> progress_{0};
  double startTime_ = 0, endTime_ = 0;
  std::vector<double> splitTimes_;
  std::vector<std::string> processURLs_;
  std::optional<std::vector<double>> processParams_;
  int64_t mixResultIndex_ = 0;
  std::string outputAudioURL_;
  std::string inputFilename_;  // empty: not a split job

  mutable std::mutex mutex_;  // guards convert_ and outputURL_ across threads

 private:
  std::vector<PitchShifter> shifters_;  // one per channel, made for each job
  std::vector<float> channelSamples_;
};
