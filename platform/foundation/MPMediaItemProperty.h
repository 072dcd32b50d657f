#pragma once
// The keys that name a media item's properties, shared by the media picker's items and the
// now-playing information (one definition for every file that includes both).
#include <string>

inline const std::string MPMediaItemPropertyTitle = "title";
inline const std::string MPMediaItemPropertyAlbumTitle = "albumTitle";
inline const std::string MPMediaItemPropertyArtist = "artist";
inline const std::string MPMediaItemPropertyArtwork = "artwork";
inline const std::string MPMediaItemPropertyPlaybackDuration = "playbackDuration";
inline const std::string MPMediaItemPropertyAssetURL = "assetURL";
