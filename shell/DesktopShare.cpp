/*
 * Provides a share sheet for the desktop. installPresenters sends ShareAdapter's activity,
 * options-menu and open-in requests to a DesktopShareViewController. That controller is a popover
 * table: its first section lists the activities activityTypes allows for the items, and its second
 * section holds Cancel. Choosing a row calls perform, which opens a file through the desktop
 * portal or the default opener, copies text through the writer set by setClipboardWriter, or hands
 * files and text to xdg-email. For a copy to a folder, perform dismisses the sheet and then shows
 * a folder picker whose delegate calls copyToFolder. Items are split into files and texts by their
 * isFile flag throughout.
 */
#include "shell/DesktopShare.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <thread>

#include "library/UIAppearance.h"
#include "platform/foundation/NSLocalizedString.h"
#include "platform/foundation/NSLog.h"
#include "platform/services/DesktopPortal.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIDocumentPickerViewController.h"
#include "platform/uikit/UIPopoverPresentationController.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UITableViewCell.h"
#include "platform/uikit/UILabel.h"
#include "shell/ControllerFactory.h"

extern char** environ;
namespace fs = std::filesystem;

namespace {

std::function<void(const std::string&)>& clipboardWriter() {
  static std::function<void(const std::string&)> writer;
  return writer;
}

// The full path of `program` on PATH, or "".
std::string findProgram(const std::string& program) {
  const char* path = getenv("PATH");
  // When PATH is unset, only the two standard directories are searched.
  std::string dirs = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  // Using <= keeps the last directory, which has no colon after it, in the search. With
  // "/usr/bin:/bin", "/usr/bin/xdg-email" is tried first and then "/bin/xdg-email".
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string candidate = dirs.substr(start, end - start) + "/" + program;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return {};
}

std::vector<std::string> filesOf(const std::vector<ShareAdapter::ActivityItem>& items) {
  std::vector<std::string> files;
  for (const auto& item : items)
    if (item.isFile) files.push_back(item.value);
  return files;
}

std::vector<std::string> textsOf(const std::vector<ShareAdapter::ActivityItem>& items) {
  std::vector<std::string> texts;
  for (const auto& item : items)
    if (!item.isFile) texts.push_back(item.value);
  return texts;
}

// Copies the files into the folder a document picker in folder mode answers with, then lets go.
class FolderPickerDelegate : public UIDocumentPickerDelegate {
 public:
  explicit FolderPickerDelegate(std::vector<std::string> files) : files_(std::move(files)) {}
  void didPickDocumentAtURL(UIDocumentPickerViewController& picker, const fs::path& url) override {
    DesktopShare::copyToFolder(files_, url.string());
    // The picker's delegate is cleared before the self-reference is dropped, so that the picker
    // makes no further calls on this delegate.
    picker.setDelegate({});
    self_.reset();
  }
  void documentPickerWasCancelled(UIDocumentPickerViewController& picker) override {
    picker.setDelegate({});
    self_.reset();
  }
  // This is the reference that keeps the delegate alive. perform sets it, and either callback
  // resets it, after which the delegate can be destroyed.
  std::shared_ptr<FolderPickerDelegate> self_;  // alive while its picker is shown

 private:
  std::vector<std::string> files_;
};

// The sheet's Cancel row: its title in the middle of the row.
class CenteredCell : public UITableViewCell {
 public:
  explicit CenteredCell(const std::string& reuseIdentifier) : UITableViewCell(UITableViewCellStyle::Default, reuseIdentifier) {}
  void layoutSubviews() override {
    UITableViewCell::layoutSubviews();
    auto label = textLabel();
    CGRect frame = label->frame();
    // Centres the label horizontally in the content view, at 0 when the label is wider. For
    // example, a 280-point row with a 60-point label gives x = 110.
    frame.origin.x = std::max<CGFloat>(0, (contentView()->bounds().size.width - frame.size.width) / 2);
    label->setFrame(frame);
  }
};

}  // namespace

namespace DesktopShare {

// Open and Open With are offered only for exactly one file, Copy to Folder for any number of
// files, Copy for any text, and Mail for any items when xdg-email is on PATH. Two files and a text
// give Copy to Folder, Copy and, if found, Mail.
std::vector<std::string> activityTypes(const std::vector<ShareAdapter::ActivityItem>& items) {
  const auto files = filesOf(items);
  const auto texts = textsOf(items);
  std::vector<std::string> types;
  if (files.size() == 1) {
    types.push_back(kOpen);
    types.push_back(kOpenWith);
  }
  if (!files.empty()) types.push_back(kCopyToFolder);
  if (!texts.empty()) types.push_back(kCopy);
  if (!items.empty() && !findProgram("xdg-email").empty()) types.push_back(kMail);
  return types;
}

bool open(const std::string& path, bool ask) {
  // The result of the fallback is not checked, so this function returns true on either path.
  if (DesktopPortal::openURI(path, ask)) return true;
  // Without the portal the desktop's default opener runs; it asks nothing.
  UIApplication::shared().openURL("file://" + path);
  return true;
}

std::vector<std::string> copyToFolder(const std::vector<std::string>& files, const std::string& folder) {
  std::vector<std::string> copies;
  for (const auto& file : files) {
    const fs::path source(file);
    const std::string stem = source.stem().string();
    const std::string extension = source.extension().string();
    std::error_code ec;
    bool copied = false;
    // Tries "stem.ext", then "stem 1.ext", "stem 2.ext" and so on up to "stem 9999.ext", taking
    // the first name that is free.
    for (int n = 0; n < 10000 && !copied; ++n) {
      const fs::path target = fs::path(folder) / (n == 0 ? stem + extension : stem + " " + std::to_string(n) + extension);
      ec.clear();
      // copy_file without overwrite fails on an existing target, so a name is taken atomically enough
      // for one user's folder and nothing is ever replaced.
      if (fs::exists(target, ec)) continue;
      copied = fs::copy_file(source, target, fs::copy_options::none, ec);
      if (copied) copies.push_back(target.string());
      // A name taken between the exists check and the copy moves on to the next number. Any other
      // error gives up on this file.
      if (ec && ec != std::errc::file_exists) break;
    }
    // A file that could not be copied is logged and skipped, and the returned list holds only the
    // copies actually made.
    if (!copied) NSLog("Sharing: %@ was not copied to %@: %@", file, folder, ec ? ec.message() : std::string("no free name"));
  }
  return copies;
}

void setClipboardWriter(std::function<void(const std::string&)> writer) { clipboardWriter() = std::move(writer); }

bool copyText(const std::vector<std::string>& texts) {
  // With no writer set, nothing is copied and false is returned.
  if (!clipboardWriter()) {
    NSLog("Sharing: no clipboard to copy to");
    return false;
  }
  std::string joined;
  // The texts are joined with one newline between them and none at the end.
  for (size_t i = 0; i < texts.size(); ++i) joined += (i ? "\n" : "") + texts[i];
  clipboardWriter()(joined);
  return true;
}

// Builds the argument list, for example [program, "--attach", a, "--attach", b, "--body", "hi"]
// for files a and b and the text "hi". The list is empty when xdg-email is not found.
std::vector<std::string> mailCommand(const std::vector<ShareAdapter::ActivityItem>& items) {
  const std::string program = findProgram("xdg-email");
  if (program.empty()) return {};
  std::vector<std::string> args{program};
  for (const auto& file : filesOf(items)) {
    args.push_back("--attach");
    args.push_back(file);
  }
  const auto texts = textsOf(items);
  if (!texts.empty()) {
    std::string body;
    for (size_t i = 0; i < texts.size(); ++i) body += (i ? "\n" : "") + texts[i];
    args.push_back("--body");
    args.push_back(body);
  }
  return args;
}

bool mail(const std::vector<ShareAdapter::ActivityItem>& items) {
  auto args = mailCommand(items);
  if (args.empty()) {
    NSLog("Sharing: xdg-email is not installed");
    return false;
  }
  std::vector<char*> argv;
  // The argv pointers point into args, which stays alive until posix_spawn has returned.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawn does not search PATH, so argv[0] must be the full path that findProgram returned.
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
    NSLog("Sharing: xdg-email could not be started");
    return false;
  }
  // The mail program may stay open; its exit is collected without blocking the main thread.
  std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
  return true;
}

void installPresenters() {
  ShareAdapter::Presenters presenters;
  auto present = [](std::vector<ShareAdapter::ActivityItem> items, const std::shared_ptr<UIView>& view, CGRect rect) {
    auto sheet = std::make_shared<DesktopShareViewController>(std::move(items));
    sheet->setModalPresentationStyle(UIModalPresentationStyle::Popover);
    if (auto popover = sheet->popoverPresentationController()) {
      popover->setSourceView(view);
      popover->setSourceRect(rect);
    }
    ControllerFactory::presentViewController(sheet, true);
  };
  presenters.activity = present;
  presenters.optionsMenu = [present](const UIDocumentInteractionController& document, const std::shared_ptr<UIView>& view,
                                     CGRect rect) { present({{document.url, true}}, view, rect); };
  presenters.openInMenu = [](const UIDocumentInteractionController& document, const std::shared_ptr<UIView>&, CGRect) {
    // The open-in menu shows no sheet: the file is opened at once with the application chooser,
    // and the adapter is told right away that the menu has closed.
    open(document.url, true);
    ShareAdapter::shared().documentInteractionControllerDidDismissOpenInMenu();
  };
  ShareAdapter::shared().setPresenters(std::move(presenters));
}

}  // namespace DesktopShare

DesktopShareViewController::DesktopShareViewController(std::vector<ShareAdapter::ActivityItem> items)
    : UITableViewController(UITableViewStyle::Plain),
      items_(std::move(items)),
      types_(DesktopShare::activityTypes(items_)) {
  // The title band, the activities and the Cancel row below them.
  setPreferredContentSize(CGSizeMake(280, kHeaderHeight + 44 * CGFloat(types_.size() + 1)));
}

void DesktopShareViewController::loadView() {
  UITableViewController::loadView();
  tableView()->setRowHeight(44);
  tableView()->setSectionHeaderHeight(kHeaderHeight);
  tableView()->setBackgroundColor(UIAppearance::shared().backgroundColor());
}

NSInteger DesktopShareViewController::numberOfSectionsInTableView(UITableView&) { return 2; }

NSInteger DesktopShareViewController::numberOfRowsInSection(UITableView&, NSInteger section) {
  return section == 0 ? NSInteger(types_.size()) : 1;
}

std::optional<std::string> DesktopShareViewController::titleForHeaderInSection(UITableView&, NSInteger section) {
  if (section == 0) return NSLocalizedString("Share");
  return std::nullopt;
}

std::optional<CGFloat> DesktopShareViewController::heightForHeaderInSection(UITableView&, NSInteger section) {
  // The Cancel section has no header band.
  return section == 0 ? kHeaderHeight : 0;
}

std::shared_ptr<UITableViewCell> DesktopShareViewController::cellForRowAtIndexPath(UITableView& tableView,
                                                                                  const NSIndexPath& indexPath) {
  if (indexPath.section != 0) {
    auto cell = tableView.dequeueReusableCellWithIdentifier("Cancel");
    if (!cell) cell = std::make_shared<CenteredCell>("Cancel");
    cell->textLabel()->setTextColor(UIAppearance::shared().tintColor());
    cell->textLabel()->setFont(UIFont::systemFontOfSize(17, UIFontWeight::Semibold));
    cell->textLabel()->setText(NSLocalizedString("Cancel"));
    return cell;
  }
  auto cell = tableView.dequeueReusableCellWithIdentifier("Cell");
  if (!cell) cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Default, "Cell");
  // The localisation key is "Share" followed by the activity's type; rows past the end of types_
  // keep no text.
  if (size_t(indexPath.row) < types_.size()) cell->textLabel()->setText(NSLocalizedString("Share" + types_[size_t(indexPath.row)]));
  return cell;
}

void DesktopShareViewController::didSelectRowAtIndexPath(UITableView&, const NSIndexPath& indexPath) {
  if (indexPath.section != 0) {
    cancel();
    return;
  }
  // Rows outside the activity list are ignored.
  if (size_t(indexPath.row) < types_.size()) perform(types_[size_t(indexPath.row)]);
}

// Escape is the Cancel row: where the sheet fills the window (narrow windows) no click outside it
// can close it.
bool DesktopShareViewController::handleKeyInput(UIKeyInput key) {
  // Escape is handled only while the sheet is presented; otherwise the key goes to the base class.
  if (key == UIKeyInput::Escape && presentingViewController()) {
    cancel();
    return true;
  }
  return UITableViewController::handleKeyInput(key);
}

void DesktopShareViewController::cancel() {
  if (presentingViewController()) dismissViewControllerAnimated(true);
}

void DesktopShareViewController::perform(const std::string& type) {
  // A type not offered for these items does nothing, not even dismiss the sheet.
  if (std::find(types_.begin(), types_.end(), type) == types_.end()) return;
  const auto files = filesOf(items_);
  if (type == DesktopShare::kOpen || type == DesktopShare::kOpenWith) {
    if (!files.empty()) DesktopShare::open(files.front(), type == DesktopShare::kOpenWith);
  } else if (type == DesktopShare::kCopy) {
    DesktopShare::copyText(textsOf(items_));
  } else if (type == DesktopShare::kMail) {
    DesktopShare::mail(items_);
  }
  // The presenter is read before dismissal, so that the folder picker can be shown from it after
  // the sheet has gone.
  auto presenter = presentingViewController();
  if (type == DesktopShare::kCopyToFolder) {
    // The folder is asked for once the sheet has gone.
    dismissViewControllerAnimated(true, [files, presenter] {
      auto picker = std::make_shared<UIDocumentPickerViewController>(std::vector<std::string>{"public.folder"},
                                                                     UIDocumentPickerMode::Open);
      auto delegate = std::make_shared<FolderPickerDelegate>(files);
      delegate->self_ = delegate;
      picker->setDelegate(delegate);
      // If the sheet had no presenter, the picker is presented through ControllerFactory instead.
      if (presenter)
        presenter->presentViewController(picker, true);
      else
        ControllerFactory::presentViewController(picker, true);
    });
    return;
  }
  // The other activities have already run above; only the sheet is dismissed here.
  if (presenter) dismissViewControllerAnimated(true);
}
