#pragma once
// One entry of the on-device search index and its attributes.
#include <optional>
#include <string>
#include <vector>

struct CSSearchableItemAttributeSet {
  std::string itemContentType;  // e.g. "<bundle id>.audio"
  std::string contentType;
  std::vector<std::string> keywords;
  std::string originalFormat;
  std::string path;
  std::string contentURL;
  std::string title;
  std::string contentDescription;
  std::optional<double> duration;
  std::string copyright;
};

struct CSSearchableItem {
  std::string uniqueIdentifier;
  std::optional<std::string> domainIdentifier;
  CSSearchableItemAttributeSet attributeSet;
  // What the entry was made from (file facts, locale, version). A launch's replacement of all
  // entries leaves an entry alone while its stored key equals this one; empty never matches.
  std::string changeKey;
};

// The content type of audio-visual content, as the entries carry it.
inline constexpr const char* kUTTypeAudiovisualContent = "public.audiovisual-content";
