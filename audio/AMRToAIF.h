#pragma once
// Decodes an AMR-NB storage file ("#!AMR\n" and frames) with opencore-amr into an AIFF of 8000 Hz
// mono 16-bit samples that the asset reader can read: the output set with setAudioURL (an edit
// job gives each conversion a file of its own), else "temp.aif" in the "convert" folder of the
// application's private tmp. One instance converts one file, on a thread of its own.
//
// The length comes from walking the frame headers, the written samples' times from the count of
// samples decoded, so progress follows the audio actually converted and never passes 1.
//
// Threads: convertWithUrl and cancel from any thread; the conversion on its own thread, which
// keeps the instance alive; flags are atomics. waitForChange lets another thread sleep until the
// progress moves or the conversion has finished.
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include "platform/media/AVAudioSettings.h"

class AMRToAIF : public std::enable_shared_from_this<AMRToAIF> {
 public:
  static std::shared_ptr<AMRToAIF> create() { return std::shared_ptr<AMRToAIF>(new AMRToAIF()); }
  ~AMRToAIF();

  // Starts converting the AMR file at `url` and returns.
  void convertWithUrl(const std::string& url);
  void cancel();
  // The output file: the one set before convertWithUrl, else "temp.aif" in the "convert" folder
  // (the folder is created when missing). A cancelled conversion removes it.
  std::string audioURL() const;
  void setAudioURL(std::string path) { audioURL_ = std::move(path); }
  // Removes the "convert" folder.
  static void clearFiles();
  static AVAudioSettings outputSettings();

  bool started() const { return started_; }
  void setStarted(bool value) { started_ = value; }
  bool finished() const { return finished_; }
  bool error() const { return error_; }
  bool cancelled() const { return cancelled_; }
  float progress() const { return progress_; }
  bool isReadyForMoreMediaData() const { return isReadyForMoreMediaData_; }
  // Seconds of audio in the file (20 ms per frame).
  double duration() const { return duration_; }
  // Seconds decoded so far.
  double currentTime() const { return double(framesDecoded_) * 0.02; }

  // Sleeps until the progress differs from `seenProgress`, a cancel, or the end; true once the
  // conversion has finished.
  bool waitForChange(float seenProgress);

 private:
  AMRToAIF() = default;
  // Opens the file and counts its frames; false when it cannot be opened or lacks the header.
  bool initAMRFile(const std::string& path);
  void closeAMRFile();
  void convertWithUrlThread(const std::string& url);
  void convertWithAsset(double allTime);
  void finish();
  void notify();

  std::string audioURL_;
  void* destate_ = nullptr;
  FILE* amrFile_ = nullptr;
  double duration_ = 0;
  uint64_t sizeAll_ = 0;
  uint64_t sizeOfHead_ = 0;
  std::atomic<uint64_t> framesDecoded_{0};
  std::atomic<bool> started_{false}, finished_{false}, error_{false}, cancelled_{false};
  std::atomic<bool> isReadyForMoreMediaData_{false};
  std::atomic<float> progress_{0};
  std::mutex mutex_;
  std::condition_variable changed_;
};
