#pragma once
// The AAC output: the asset writer makes an M4A, whose packets are then copied into a raw ADTS
// stream beside it; the M4A is removed.
//
// Threads: every operation runs on the editor's job thread.
#include <atomic>

#include "audio/EditorToAACFamily.h"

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
