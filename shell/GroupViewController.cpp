/*
 * Files imported files into the folder that new items go to, and keeps the state the shell reads
 * back: inserted items, the last selected key and whether settings are hidden. importRecord turns
 * the address into a path and checks it. It then moves the file under a fresh name into
 * parentItem() and records the new child. The other calls reach the main navigation stack or the
 * record panel through ControllerFactory.
 */
#include "shell/GroupViewController.h"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

#include "library/Helper.h"
#include "library/RecordsManager.h"
#include "library/UIAppearance.h"
#include "platform/foundation/NSLocalizedString.h"
#include "platform/foundation/NSLog.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIView.h"
#include "shell/ControllerFactory.h"
#include "shell/MainViewController.h"
#include "screens/RecordViewController.h"
#include "shell/SettingsViewController.h"

namespace fs = std::filesystem;

namespace {
// "file:///a/b" → "/a/b"; a plain absolute path is taken as it is; anything else is empty.
std::string filePath(const std::string& url) {
  static const std::string scheme = "file://";
  if (url.rfind(scheme, 0) == 0) return url.substr(scheme.size());
  if (!url.empty() && url[0] == '/') return url;
  return {};
}
}  // namespace

RecordItem::Ptr GroupViewController::parentItem() {
  // Resolved lazily on first use; while localRoot() gives null, each call tries again.
  if (!parentItem_) parentItem_ = RecordsManager::shared().localRoot();
  return parentItem_;
}

GroupViewController::ImportResult GroupViewController::importRecord(const std::string& url) {
  const std::string path = filePath(url);
  std::error_code ec;
  if (path.empty() || !fs::is_regular_file(path, ec) || !RecordsManager::isSupportedFile(path))
    return ImportResult::Unsupported;
  auto parent = parentItem();
  if (!parent) return ImportResult::Failed;
  // The target name comes from Helper::uniquePath, applied to the file's own name inside the
  // parent folder.
  const std::string target = Helper::shared().uniquePath(parent->fullPath() + "/" + fs::path(path).filename().string());
  // For a folder in the cloud, the target is registered with startIgnoreCloudFileChange before the
  // file appears there.
  if (parent->inCloud()) RecordsManager::shared().startIgnoreCloudFileChange(target, true);
  fs::rename(path, target, ec);
  if (ec) {
    // Across file systems: copy, then remove the original.
    std::error_code copyError;
    fs::copy_file(path, target, copyError);
    // When the copy fails too, the source stays where it is and Failed is returned.
    if (copyError) {
      NSLog("%@", copyError.message());
      return ImportResult::Failed;
    }
    fs::remove(path, ec);
  }
  // The file is dated to the import time; an error here does not change the result.
  fs::last_write_time(target, fs::file_time_type::clock::now(), ec);
  size_t index = RecordItem::kNotFound;
  auto item = parent->insertChild(fs::path(target).filename().string(), &index);
  // Imported is returned even when insertChild gives no item; only a real item is recorded.
  if (item) inserted_.push_back(item);
  return ImportResult::Imported;
}

void GroupViewController::insertItem(const RecordItem::Ptr& item, size_t /*index*/) {
  if (item) inserted_.push_back(item);
}

void GroupViewController::selectItemWithKey(const std::string& key) {
  auto panel = ControllerFactory::recordViewController();
  // While the record panel holds a recorder, the selection is ignored.
  if (panel->hasRecorder()) return;
  selectedKey_ = key;
}

void GroupViewController::setSettingHidden(bool hidden) {
  settingHidden_ = hidden;
  if (!hidden) return;
  auto main = ControllerFactory::mainViewController();
  auto stack = main->viewControllers();
  // When settings are hidden and the settings screen sits second on the main stack, the stack is
  // popped to its root without animation.
  if (stack.size() > 1 && std::dynamic_pointer_cast<SettingsViewController>(stack[1])) main->popToRootViewControllerAnimated(false);
}

void GroupViewController::didShowViewController(bool animated) {
  ControllerFactory::mainViewController()->showBottomView(animated);
}

void GroupViewController::viewDidLoad() {
  setTitle(NSLocalizedString("Recordings"));
  view()->setBackgroundColor(UIAppearance::shared().backgroundColor());
  auto label = UILabel::create();
  label->setText(NSLocalizedString("Your recordings appear here."));
  label->setTextColor(UIAppearance::shared().infoTextColor());
  label->setTextAlignment(NSTextAlignment::Center);
  label->setTranslatesAutoresizingMaskIntoConstraints(false);
  view()->addSubview(label);
  NSLayoutConstraint::activateConstraints({
      label->centerXAnchor().constraintEqualToAnchor(view()->centerXAnchor()),
      label->topAnchor().constraintEqualToAnchor(view()->topAnchor(), 120),
  });
}
