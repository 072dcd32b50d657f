#pragma once
// AIFC: IMA4 ADPCM (34 bytes per channel for 64 frames) in an AIFC file.
// Written through the audio-file service by the Recorder base (threads as there).
#include "audio/Recorder.h"

class AIFCRecorder final : public Recorder {
 public:
  std::string format() const override { return "aifc"; }
  void subDataFormat(AudioStreamBasicDescription& f) override;
  AudioFileTypeID subFileTypeID() const override { return kAudioFileAIFCType; }

 protected:
  uint64_t fileSizeLimit() const override { return k32BitFileDataLimit; }

 private:
  friend class Recorder;  // made by the factory
  AIFCRecorder() = default;
};
