#include "audio/RecordingTagValues.h"

#include <unistd.h>

#include <climits>
#include <mutex>

namespace {

std::mutex providerMutex;
RecordingTagValues::Provider installedProvider;

std::string hostName() {
  char buf[HOST_NAME_MAX + 1] = {};
  if (gethostname(buf, sizeof buf - 1) != 0 || buf[0] == '\0') return "Linux";
  return buf;
}

}  // namespace

RecordingTagValues RecordingTagValues::defaults() {
  RecordingTagValues values;
  values.artist = hostName();
  values.copyright = values.artist;
  values.album = "Murmelio";
  values.encoder = values.album;
  return values;
}

RecordingTagValues RecordingTagValues::current() {
  Provider provider;
  {
    std::lock_guard lock(providerMutex);
    provider = installedProvider;
  }
  return provider ? provider() : defaults();
}

void RecordingTagValues::setProvider(Provider provider) {
  std::lock_guard lock(providerMutex);
  installedProvider = std::move(provider);
}
