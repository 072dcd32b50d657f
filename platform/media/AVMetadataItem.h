#pragma once
// One metadata item for an asset writer: a key in a key space and a text or data value.
#include <memory>
#include <string>
#include <vector>

inline const std::string AVMetadataKeySpaceiTunes = "itsk";
inline const std::string AVMetadataiTunesMetadataKeyArtist = "\xA9" "ART";
inline const std::string AVMetadataiTunesMetadataKeyAlbum = "\xA9" "alb";
inline const std::string AVMetadataiTunesMetadataKeyCoverArt = "covr";
inline const std::string AVMetadataiTunesMetadataKeyEncodedBy = "\xA9" "enc";
inline const std::string AVMetadataiTunesMetadataKeyCopyright = "cprt";

struct AVMutableMetadataItem {
  std::string keySpace;
  std::string key;
  std::string locale;
  std::string stringValue;          // text items
  std::vector<uint8_t> dataValue;   // data items (cover art)

  static std::shared_ptr<AVMutableMetadataItem> metadataItem() { return std::make_shared<AVMutableMetadataItem>(); }
};
