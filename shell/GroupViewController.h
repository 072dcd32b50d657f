#pragma once
// FIXME: stand-in for the library home until the library lists land. It files imported files into
// the folder new items go to (the real import rules) and keeps the calls the shell makes on it;
// the lists, segments and settings button come with the real screen, which replaces this file.
//
// Main thread only.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "library/RecordItem.h"
#include "platform/uikit/UIViewController.h"

class GroupViewController : public UIViewController {
 public:
  // What importRecord did with a file, so that the caller knows what may be deleted.
  enum class ImportResult {
    Imported,     // moved into the library
    Unsupported,  // not an existing file with a supported extension: left where it is
    Failed,       // supported, but the move failed: left where it is
  };

  // The folder new recordings and imports go to (the device library's root by default).
  RecordItem::Ptr parentItem();
  void setParentItem(RecordItem::Ptr item) { parentItem_ = std::move(item); }

  ImportResult importRecord(const std::string& url);
  // The item and its index among its parent's children; null is ignored.
  void insertItem(const RecordItem::Ptr& item, size_t index);
  void selectItemWithKey(const std::string& key);
  void setSettingHidden(bool hidden);
  bool settingHidden() const { return settingHidden_; }
  bool canRecording() const { return true; }
  std::shared_ptr<UIViewController> contentViewController() const { return nullptr; }
  void didShowViewController(bool animated);

  // The items inserted into the list on screen, newest last, and the last selected key.
  const std::vector<RecordItem::Ptr>& insertedItems() const { return inserted_; }
  const std::optional<std::string>& selectedKey() const { return selectedKey_; }

  void viewDidLoad() override;

 private:
  RecordItem::Ptr parentItem_;
  std::vector<RecordItem::Ptr> inserted_;
  std::optional<std::string> selectedKey_;
  bool settingHidden_ = false;
};
