/*
 * Builds tag values from an installed provider, or else from the host name, the bundle's name and
 * its artwork, falling back to the drawn logo.
 */
#include "audio/RecordingTagValues.h"

#include <unistd.h>

#include <climits>
#include <fstream>
#include <iterator>
#include <mutex>

#include "audio/RecordingArtwork.h"
#include "platform/foundation/NSBundle.h"

namespace {

std::mutex providerMutex;
RecordingTagValues::Provider installedProvider;

std::string hostName() {
  char buf[HOST_NAME_MAX + 1] = {};
  // The buffer is zeroed and gethostname gets one byte less than its size, so the name stays
  // terminated even when it is truncated.
  if (gethostname(buf, sizeof buf - 1) != 0 || buf[0] == '\0') return "Linux";
  return buf;
}

}  // namespace

RecordingTagValues RecordingTagValues::defaults() {
  RecordingTagValues values;
  values.artist = hostName();
  values.copyright = values.artist;
  NSBundle& bundle = NSBundle::mainBundle();
  values.album = bundle.objectForInfoDictionaryKey("CFBundleName").stringValue().value_or("Murmelio");
  // value_or covers a missing key; this covers a key that is present but empty.
  if (values.album.empty()) values.album = "Murmelio";
  values.encoder = values.album;
  if (auto art = bundle.pathForResource("iTunesArtwork", "jpg")) {
    std::ifstream in(*art, std::ios::binary);
    values.coverArt.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  if (values.coverArt.empty()) values.coverArt = RecordingArtwork::jpeg();
  return values;
}

RecordingTagValues RecordingTagValues::current() {
  Provider provider;
  {
    std::lock_guard lock(providerMutex);
    provider = installedProvider;
  }
  // The provider is copied under the lock and called outside it, so a provider that itself calls
  // setProvider does not deadlock.
  return provider ? provider() : defaults();
}

void RecordingTagValues::setProvider(Provider provider) {
  std::lock_guard lock(providerMutex);
  installedProvider = std::move(provider);
}
