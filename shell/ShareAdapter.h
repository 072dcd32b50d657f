#pragma once
// The one way recordings and texts leave the application. Callers set what to share and where the
// popover points, then call show(): several recordings or texts go to the activity sheet; a single
// recording goes to the light open-in menu when free memory is under twice its size, else to the
// options menu. The surfaces themselves are presenters that the share sheet installs; the
// dispatcher decides which one runs and with what. Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "library/RecordItem.h"
#include "platform/uikit/CGGeometry.h"

class UIView;

// The open-in or options menu of one file, kept until its menu is dismissed.
struct UIDocumentInteractionController {
  std::string url;  // the file's path
};

class ShareAdapter {
 public:
  // An activity item: a file path (isFile) or a text.
  struct ActivityItem {
    std::string value;
    bool isFile = false;
    bool operator==(const ActivityItem&) const = default;
  };
  struct Presenters {
    std::function<void(const std::vector<ActivityItem>&, const std::shared_ptr<UIView>& sourceView, CGRect)> activity;
    std::function<void(const UIDocumentInteractionController&, const std::shared_ptr<UIView>&, CGRect)> openInMenu;
    std::function<void(const UIDocumentInteractionController&, const std::shared_ptr<UIView>&, CGRect)> optionsMenu;
  };

  static ShareAdapter& shared();

  void setItems(std::vector<RecordItem::Ptr> items) { items_ = std::move(items); }
  // Also drops the recordings of an earlier share, so that the texts are what is shared.
  void setTextItems(std::vector<std::string> texts);
  void setSourceView(const std::shared_ptr<UIView>& view) { sourceView_ = view; }
  void setSourceRect(CGRect rect) { sourceRect_ = rect; }
  void show();

  void activity(const std::vector<ActivityItem>& items);
  void openIn(const std::string& fileURL);
  void openOptions(const std::string& fileURL);
  void documentInteractionControllerDidDismissOpenInMenu() { documentInteractionController_.reset(); }
  void documentInteractionControllerDidDismissOptionsMenu() { documentInteractionController_.reset(); }

  void setPresenters(Presenters presenters) { presenters_ = std::move(presenters); }
  // Free memory in bytes; by default MemAvailable of /proc/meminfo (nullopt when unreadable, which
  // counts as little memory).
  void setFreeMemorySource(std::function<std::optional<uint64_t>()> source) { freeMemory_ = std::move(source); }
  static std::optional<uint64_t> memAvailableFrom(const std::string& meminfo);
  const std::shared_ptr<UIDocumentInteractionController>& documentInteractionController() const {
    return documentInteractionController_;
  }

 private:
  ShareAdapter();
  std::vector<RecordItem::Ptr> items_;
  std::vector<std::string> textItems_;
  std::weak_ptr<UIView> sourceView_;
  std::shared_ptr<UIDocumentInteractionController> documentInteractionController_;
  CGRect sourceRect_{};
  Presenters presenters_;
  std::function<std::optional<uint64_t>()> freeMemory_;
};
