#pragma once
// The application's own tag values, stamped into new recordings and edit outputs: artist and
// copyright are the device's name, album and encoder the application's name, cover art a JPEG.
//
// `current()` reads them afresh on each call from the installed provider; tests and the
// application shell install their own with `setProvider`.
//
// Threads: any thread; the provider is swapped under a lock and called outside it.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct RecordingTagValues {
  std::string artist;     // the device's name
  std::string album;      // the application's name
  std::string encoder;    // the application's name
  std::string copyright;  // the device's name
  std::vector<uint8_t> coverArt;  // JPEG bytes; empty when there is no artwork (no picture is written)

  using Provider = std::function<RecordingTagValues()>;
  static RecordingTagValues current();
  // Installs `provider`; an empty function restores the default.
  static void setProvider(Provider provider);
  // The default: the host name as the device's name (the name users give a Linux machine), the
  // bundle's "CFBundleName" as the application's name ("Murmelio" when the info values lack it),
  // and the resource "iTunesArtwork.jpg" as cover art (the drawn logo when the resource is missing).
  static RecordingTagValues defaults();
};
