#pragma once
// The eleven output formats of the Editor. Eight answer the writer's questions (format, file
// type, encoder settings, bit depth) and let the asset writer write; MP3 and AMR encode the
// reader's PCM themselves (LAME, opencore-amr); AAC writes M4A and then repackages its packets as
// ADTS; the ringtone and reminder-sound formats add a default length, the ringtone a fade-in.
//
// Threads: every operation runs on the editor's job thread.
#include <cstdio>
#include <vector>

#include "audio/AmrNbEncoder.h"
#include "audio/Editor.h"
#include "audio/LameEncoder.h"

// AAC-family writer settings shared by M4A, AAC, MP4 and M4R.
class EditorToAACFamily : public Editor {
 public:
  std::optional<AVAudioSettings> outputSettings() const override;

 protected:
  void subBitDepth() override { bitDepth_ = 32; }
};

class EditorToM4A : public EditorToAACFamily {
 public:
  std::string format() const override { return "m4a"; }
  std::string fileType() const override { return AVFileTypeAppleM4A; }
};

class EditorToAAC : public EditorToAACFamily {
 public:
  // "m4a" while the writer makes the M4A, "aac" once the job has finished.
  std::string format() const override { return repackaged_ ? "aac" : "m4a"; }
  std::string toFormat() const override { return "aac"; }
  std::string fileType() const override { return AVFileTypeAppleM4A; }
  void convertWithUrl(const std::string& url) override;

 protected:
  float subProcessScale() const override;
  float mainProcessScale() const override;
  float selfProcessScale() const;
  void endProcess() override;

 private:
  bool repackage(const std::string& m4a, float base);
  std::atomic<bool> repackaged_{false};
};

class EditorToMP4 : public EditorToAACFamily {
 public:
  std::string format() const override { return "mp4"; }
  std::string fileType() const override { return AVFileTypeMPEG4; }
};

class EditorToM4R : public EditorToAACFamily {
 public:
  std::string format() const override { return "m4r"; }
  std::string fileType() const override { return AVFileTypeAppleM4A; }
  // Without a range a ringtone is the first 39 s.
  double endTime() const override;

 protected:
  // A ringtone fades in over its first 10 s.
  void subAudioMix() override;
};

class EditorToCAF : public Editor {
 public:
  std::string format() const override { return "caf"; }
  std::string fileType() const override { return AVFileTypeCoreAudioFormat; }
  std::optional<AVAudioSettings> outputSettings() const override;

 protected:
  void subBitDepth() override;
};

// IMA4 in AIFC, shared by the "aif" and "aifc" outputs.
class EditorToIMA4 : public Editor {
 public:
  std::string fileType() const override { return AVFileTypeAIFC; }
  std::optional<AVAudioSettings> outputSettings() const override;

 protected:
  void subBitDepth() override { bitDepth_ = 32; }
};

class EditorToAIF : public EditorToIMA4 {
 public:
  std::string format() const override { return "aif"; }
  // Without a range a reminder sound is the first 29 s.
  double endTime() const override;
};

class EditorToAIFC : public EditorToIMA4 {
 public:
  std::string format() const override { return "aifc"; }
};

class EditorToAIFF : public Editor {
 public:
  std::string format() const override { return "aiff"; }
  std::string fileType() const override { return AVFileTypeAIFF; }
  std::optional<AVAudioSettings> outputSettings() const override;

 protected:
  void subBitDepth() override;
};

class EditorToWAV : public Editor {
 public:
  std::string format() const override { return "wav"; }
  std::string fileType() const override { return AVFileTypeWAVE; }
  std::optional<AVAudioSettings> outputSettings() const override;

 protected:
  void subBitDepth() override;
};

class EditorToMP3 : public Editor {
 public:
  ~EditorToMP3() override;
  std::string format() const override { return "mp3"; }
  // One 32-bit float sample per channel.
  uint32_t bytesPerFrame() const { return numberOfChannels_ * 4; }

 protected:
  void subBitDepth() override { bitDepth_ = 32; }
  bool subStart() override;
  void startWriting() override { isReadyForMoreMediaData_ = true; }
  void subWrite(uint8_t* bytes, size_t totalLength) override;
  void subStop(bool isLast) override;

 private:
  bool append(const uint8_t* bytes, int count);
  LameEncoder gf1_;
  FILE* hw_ = nullptr;
  std::vector<uint8_t> mp3buf_ = std::vector<uint8_t>(LameEncoder::kOutputBufferSize);
};

class EditorToAMR : public Editor {
 public:
  ~EditorToAMR() override;
  std::string format() const override { return "amr"; }
  double sampleRate() const override { return 8000; }

  // Encodes and writes what is staged, then empties the staging area.
  void flashWriteBuffer();
  // Encodes one frame of 160 samples (doubled, saturating) and stages its bytes.
  void processAudioBuffer(int16_t* frame);

 protected:
  void subBitDepth() override { bitDepth_ = 16; }
  bool subStart() override;
  void startWriting() override { isReadyForMoreMediaData_ = true; }
  void subWrite(uint8_t* bytes, size_t totalLength) override;
  void subStop(bool isLast) override;

 private:
  FILE* hw_ = nullptr;
  AmrNbEncoder destate_;
  uint8_t amrbuf_[AmrNbEncoder::kMaxFrameBytes] = {};
  int16_t carry_[AmrNbEncoder::kFrameSamples] = {};  // samples of a frame the last buffer began
  size_t carryCount_ = 0;
  std::vector<uint8_t> writeBuffer_;  // encoded frames not yet written
  bool writeFailed_ = false;
};
