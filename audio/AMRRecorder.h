#pragma once
// AMR: 8 kHz mono 16-bit input encoded by AMR-NB at 4.75 kbit/s into an AMR storage file
// ("#!AMR\n" then 13-byte frames of 160 samples). Each sample is doubled with saturation before
// encoding. A buffer that ends inside a frame keeps its tail for the next buffer; stop encodes
// the last partial frame padded with silence. A killed take ends with whole frames.
//
// Threads: subStart/subStop on the main thread; subWriteAudioBuffer on the capture thread (it
// changes the samples of the buffer in place, never past its byte count); the crash close from
// any thread (closes the descriptor only).
#include "audio/AmrNbEncoder.h"
#include "audio/Recorder.h"
#include "audio/RecordingFile.h"

class AMRRecorder final : public Recorder {
 public:
  std::string format() const override { return "amr"; }
  void subDataFormat(AudioStreamBasicDescription& f) override;
  double subSamplingRate() const override { return 8000; }

 protected:
  std::string subStart() override;
  void subStop() override;
  void subWriteAudioBuffer(AudioQueueBufferRef buffer, AudioQueueRef queue,
                           const AudioStreamPacketDescription* packetDesc, uint32_t numPackets) override;
  void subCrashClose() override { hw_.close(); }

 private:
  friend class Recorder;  // made by the factory
  AMRRecorder() = default;
  // Encodes one frame of 160 samples (already amplified) and appends it to the file.
  void processAudioBuffer(const int16_t* frame);

  RecordingFile hw_;
  AmrNbEncoder destate_;
  int16_t carry_[AmrNbEncoder::kFrameSamples] = {};
  size_t carryCount_ = 0;
  uint8_t amrbuf_[AmrNbEncoder::kMaxFrameBytes] = {};
};
