// The duration probe over any file content.
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "FuzzInput.h"
#include "platform/media/AudioDurationProbe.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzinput::quietLibraries();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!fuzzinput::writeScratch(data, size)) return 0;
  const double seconds = AudioDurationProbe::durationOfFile(fuzzinput::scratchPath());
  // A length is NaN (not audio) or a finite count of seconds.
  if (!std::isnan(seconds) && (!std::isfinite(seconds) || seconds < 0)) std::abort();
  return 0;
}
