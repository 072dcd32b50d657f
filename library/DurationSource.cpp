#include "library/DurationSource.h"

#include <cmath>
#include <mutex>

namespace {

// FIXME: reads through the media layer's duration probe once it lands.
class ProbeDurationSource : public DurationSource {
 public:
  double durationOfFile(const std::string&, const std::string&) override { return NAN; }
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
