#pragma once
// AIFF: 32-bit big-endian signed PCM in an AIFF file.
// Written through the audio-file service by the Recorder base (threads as there).
#include "audio/Recorder.h"

class AIFFRecorder final : public Recorder {
 public:
  std::string format() const override { return "aiff"; }
  void subDataFormat(AudioStreamBasicDescription& f) override;
  AudioFileTypeID subFileTypeID() const override { return kAudioFileAIFFType; }

 protected:
  uint64_t fileSizeLimit() const override { return k32BitFileDataLimit; }

 private:
  friend class Recorder;  // made by the factory
  AIFFRecorder() = default;
};
