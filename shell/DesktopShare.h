#pragma once
// The desktop's ways out for shared recordings and texts, and the sheet that offers them: open
// with the default application or another one (the desktop portal's opener, else the
// application's URL opener, xdg-open), copy the files into a chosen folder, copy the texts to the
// clipboard, and e-mail through xdg-email where it is installed.
//
// Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/uikit/UITableViewController.h"
#include "shell/ShareAdapter.h"

namespace DesktopShare {

inline const std::string kOpen = "Open";
inline const std::string kOpenWith = "OpenWith";
inline const std::string kCopyToFolder = "CopyToFolder";
inline const std::string kCopy = "Copy";
inline const std::string kMail = "Mail";

// The activities that fit the items, in the sheet's order: the opening ones for one file, copying
// to a folder for files, the clipboard for texts, mail when xdg-email is installed.
std::vector<std::string> activityTypes(const std::vector<ShareAdapter::ActivityItem>& items);

// Opens a file with the default application, or asks which one (`ask`).
bool open(const std::string& path, bool ask);
// Copies every file into `folder` under a free name ("memo.m4a", "memo 1.m4a", ...); the copies'
// paths. An existing file is never replaced; a file that cannot be copied is logged and skipped.
std::vector<std::string> copyToFolder(const std::vector<std::string>& files, const std::string& folder);
// The texts, one a line, onto the clipboard that the window host installed; false without one.
bool copyText(const std::vector<std::string>& texts);
void setClipboardWriter(std::function<void(const std::string&)> writer);
// The xdg-email command line for the items (files attached, texts as the body); empty when
// xdg-email is not installed.
std::vector<std::string> mailCommand(const std::vector<ShareAdapter::ActivityItem>& items);
bool mail(const std::vector<ShareAdapter::ActivityItem>& items);

// Presents the sheet for activities and the opener for the open-in menu through the share
// dispatcher (ShareAdapter::shared()).
void installPresenters();

}  // namespace DesktopShare

// The share sheet: titled "Share", one row per activity that fits, then a Cancel row of its own
// that closes it (Escape too); a tap on an activity runs it and closes the sheet. Copying to a folder first asks
// for the folder with a document picker in folder mode.
class DesktopShareViewController : public UITableViewController {
 public:
  explicit DesktopShareViewController(std::vector<ShareAdapter::ActivityItem> items);
  const std::vector<ShareAdapter::ActivityItem>& items() const { return items_; }
  const std::vector<std::string>& activityTypes() const { return types_; }
  void perform(const std::string& activityType);
  // The Cancel row: closes the sheet and shares nothing.
  void cancel();
  static constexpr CGFloat kHeaderHeight = 28;

  void loadView() override;
  NSInteger numberOfSectionsInTableView(UITableView& tableView) override;
  NSInteger numberOfRowsInSection(UITableView& tableView, NSInteger section) override;
  std::optional<std::string> titleForHeaderInSection(UITableView& tableView, NSInteger section) override;
  std::optional<CGFloat> heightForHeaderInSection(UITableView& tableView, NSInteger section) override;
  std::shared_ptr<UITableViewCell> cellForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
  void didSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
  bool handleKeyInput(UIKeyInput key) override;

 private:
  std::vector<ShareAdapter::ActivityItem> items_;
  std::vector<std::string> types_;
};
