#pragma once
// An item of the user's music library as the media picker hands it out, and the collection of
// picked items.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/MPMediaItemProperty.h"


class MPMediaItem {
 public:
  MPMediaItem(std::string title, std::filesystem::path assetURL) : title_(std::move(title)), assetURL_(std::move(assetURL)) {}
  const std::string& title() const { return title_; }
  // The playable file; empty for items that cannot be read (protected or cloud-only).
  const std::filesystem::path& assetURL() const { return assetURL_; }
  // The property as text (MPMediaItemPropertyTitle, MPMediaItemPropertyAssetURL); empty when unknown.
  std::string valueForProperty(const std::string& property) const {
    if (property == MPMediaItemPropertyTitle) return title_;
    if (property == MPMediaItemPropertyAssetURL) return assetURL_.string();
    return {};
  }

 private:
  std::string title_;
  std::filesystem::path assetURL_;
};

class MPMediaItemCollection {
 public:
  explicit MPMediaItemCollection(std::vector<std::shared_ptr<MPMediaItem>> items) : items_(std::move(items)) {}
  const std::vector<std::shared_ptr<MPMediaItem>>& items() const { return items_; }
  size_t count() const { return items_.size(); }

 private:
  std::vector<std::shared_ptr<MPMediaItem>> items_;
};
