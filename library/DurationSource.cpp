#include "library/DurationSource.h"

#include <cmath>
#include <mutex>

#include "platform/foundation/NSLog.h"
#include "platform/media/AudioDecoder.h"

namespace {

// The duration the file's container declares, read by the media layer's decoder (opening reads
// the headers only). FIXME: switch to the media layer's lighter duration probe when it exists.
class ProbeDurationSource : public DurationSource {
 public:
  double durationOfFile(const std::string& path, const std::string&) override {
    AudioDecoder decoder;
    if (!decoder.open(path)) {
      NSLog("No duration for %@: %@", path, decoder.errorMessage());
      return NAN;
    }
    return decoder.duration();
  }
};

std::mutex gMutex;
std::shared_ptr<DurationSource>& slot() {
  static std::shared_ptr<DurationSource> source = std::make_shared<ProbeDurationSource>();
  return source;
}

}  // namespace

std::shared_ptr<DurationSource> DurationSource::current() {
  std::lock_guard lock(gMutex);
  return slot();
}

void DurationSource::setCurrent(std::shared_ptr<DurationSource> source) {
  std::lock_guard lock(gMutex);
  slot() = source ? std::move(source) : std::make_shared<ProbeDurationSource>();
}
