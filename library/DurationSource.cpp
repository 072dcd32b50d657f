#include "library/DurationSource.h"

#include <cmath>
#include <mutex>

#include "platform/foundation/NSLog.h"
#include "platform/media/AudioDurationProbe.h"

namespace {

// The duration the file's container declares, read by the media layer's header probe.
class ProbeDurationSource : public DurationSource {
 public:
  double durationOfFile(const std::string& path, const std::string&) override {
    double seconds = AudioDurationProbe::durationOfFile(path);
    if (std::isnan(seconds) && !AudioDurationProbe::measuringAbandoned()) NSLog("No duration for %@", path);
    return seconds;
  }
  bool measuringAbandoned() override { return AudioDurationProbe::measuringAbandoned(); }
};

std::mutex gMutex;
std::shared_ptr<DurationSource>& slot() {
  // Never destroyed: threads still reading durations while the process exits keep using it.
  static auto& source = *new std::shared_ptr<DurationSource>(std::make_shared<ProbeDurationSource>());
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
