/*
 * Shows one folder at a time as a table: a ".." row, then the subfolders, then the files that
 * match the picker's types. Every folder shown stays inside a fixed root, and the picked file or
 * folder is reported back to the document picker the chooser serves. create normalises the root
 * and start folders, wires the Cancel and Choose buttons and opens the first folder. openFolder
 * rebuilds entries_, the title and the empty-folder footer; choose, row taps and keys all lead
 * back to it or to the picker. installDesktopChooser asks the desktop portal on a worker thread
 * and falls back to showInPicker when the portal gives no answer.
 */
#include "shell/DocumentChooserViewController.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "library/RecordsManager.h"
#include "library/UIAppearance.h"
#include "platform/foundation/LocalizedCompare.h"
#include "platform/foundation/NSLocalizedString.h"
#include "platform/foundation/RunLoop.h"
#include "platform/services/DesktopPortal.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UITableViewCell.h"
#include "shell/NavigationBar.h"

namespace fs = std::filesystem;

namespace {

// True for the four audio and video type names; accepts narrows these to files the library
// supports, and installDesktopChooser turns each into the portal's audio and video filter.
bool isAudiovisual(const std::string& type) {
  return type == "public.audiovisual-content" || type == "public.audio" || type == "public.movie" ||
         type == "public.video";
}

// The user's home folder ($HOME, else the password database's entry).
std::string userHome() {
  // HOME counts only when it is an absolute path; an unset, empty or relative value falls through
  // to the account's password entry and, failing that, to "/".
  if (const char* home = std::getenv("HOME"); home && *home == '/') return home;
  if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) return entry->pw_dir;
  return "/";
}

// Whether `path` is `root` or inside it once ".." and links are resolved: a lexical prefix test
// alone lets "ROOT/../elsewhere" out of the root.
bool isUnder(const std::string& path, const std::string& root) {
  // weakly_canonical resolves the existing part of each path, links included, and normalises the
  // rest, so a missing folder can still be tested; an error on either side answers false.
  std::error_code ec;
  const std::string p = fs::weakly_canonical(path, ec).string();
  if (ec) return false;
  const std::string r = fs::weakly_canonical(root, ec).string();
  if (ec || r.empty()) return false;
  // The character after the root must be a separator unless the root already ends in one: with
  // root "/a", "/a/b" is inside but "/ab" is not, and with root "/" every absolute path is.
  return p == r || (p.size() > r.size() && p.compare(0, r.size(), r) == 0 && (r.back() == '/' || p[r.size()] == '/'));
}

}  // namespace

// The first type that takes the file decides; an empty list, or one holding only "public.folder",
// takes no file, which is how a folder picker comes to list folders only.
bool DocumentChooserViewController::accepts(const std::vector<std::string>& documentTypes, const std::string& name) {
  for (const auto& type : documentTypes) {
    if (type == "public.item" || type == "public.data" || type == "public.content") return true;
    if (isAudiovisual(type) && RecordsManager::isSupportedFile(name)) return true;
  }
  return false;
}

std::shared_ptr<DocumentChooserViewController> DocumentChooserViewController::create(
    const std::shared_ptr<UIDocumentPickerViewController>& picker, std::string rootFolder, std::string startFolder) {
  auto chooser = std::make_shared<DocumentChooserViewController>();
  chooser->picker_ = picker;
  if (picker) chooser->types_ = picker->documentTypes();
  // Drops trailing separators but keeps a lone "/": "/home/me/" becomes "/home/me", while "/"
  // stays "/".
  auto normal = [](std::string path) {
    path = fs::path(path).lexically_normal().string();
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
  };
  chooser->root_ = normal(rootFolder);
  // A start folder that is empty or outside the root falls back to the root, so start_ always
  // passes openFolder's root check.
  chooser->start_ = startFolder.empty() || !isUnder(startFolder, chooser->root_) ? chooser->root_ : normal(startFolder);
  // The buttons hold the chooser weakly because the chooser owns its navigation item and so the
  // buttons; a strong capture would keep it alive through them. Once the chooser is gone, a tap
  // does nothing.
  std::weak_ptr<DocumentChooserViewController> weak = chooser;
  chooser->navigationItem()->setLeftBarButtonItem(
      UIBarButtonItem::itemWithBarButtonSystemItem(UIBarButtonSystemItem::Cancel, [weak](UIBarButtonItem&) {
        if (auto self = weak.lock()) self->cancel();
      }));
  if (chooser->picksFolder())
    chooser->navigationItem()->setRightBarButtonItem(UIBarButtonItem::itemWithTitle(
        NSLocalizedString("Choose"), UIBarButtonItemStyle::Done, [weak](UIBarButtonItem&) {
          if (auto self = weak.lock()) self->chooseFolder();
        }));
  // The start folder may be missing or not a directory; the root is opened instead, and start_
  // moves with it so that the root is the folder titled "Home".
  if (!chooser->openFolder(chooser->start_)) {
    chooser->start_ = chooser->root_;
    chooser->openFolder(chooser->root_);
  }
  return chooser;
}

void DocumentChooserViewController::loadView() {
  UITableViewController::loadView();
  tableView()->setRowHeight(44);
  tableView()->setBackgroundColor(UIAppearance::shared().backgroundColor());
}

bool DocumentChooserViewController::openFolder(const std::string& requested) {
  // "a/../.." names a folder above "a": the check is made on the path with its dots resolved.
  std::string path = fs::path(requested).lexically_normal().string();
  if (path.size() > 1 && path.back() == '/') path.pop_back();
  // The root check comes before the file system is touched, and on any refusal entries_, folder_
  // and the title keep the previous folder.
  if (!isUnder(path, root_)) return false;
  std::error_code ec;
  if (!fs::is_directory(path, ec)) return false;
  std::vector<Entry> folders, files;
  // skip_permission_denied lets an unreadable folder list as empty instead of failing; an error
  // while iterating ends the loop and keeps the entries read so far.
  for (auto it = fs::directory_iterator(path, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.empty() || name[0] == '.') continue;  // hidden entries stay hidden, as in a file manager
    std::error_code typeError;
    // A type error just leaves the entry out; files are filtered by the picker's types, folders
    // never are.
    if (it->is_directory(typeError))
      folders.push_back({name, it->path().string(), true});
    else if (it->is_regular_file(typeError) && accepts(types_, name))
      files.push_back({name, it->path().string(), false});
  }
  // Folders and files are sorted separately with the locale-aware compare, so every folder comes
  // before every file.
  auto byName = [](const Entry& a, const Entry& b) {
    return localizedStandardCompare(a.name, b.name) == NSOrderedAscending;
  };
  std::sort(folders.begin(), folders.end(), byName);
  std::sort(files.begin(), files.end(), byName);
  entries_.clear();
  // ".." is added only below the root and points to the parent, so the way up never leaves the
  // root.
  if (path != root_) entries_.push_back({"..", fs::path(path).parent_path().string(), true});
  entries_.insert(entries_.end(), folders.begin(), folders.end());
  entries_.insert(entries_.end(), files.begin(), files.end());
  folder_ = path;
  // The file system's root has no name of its own: its title is its path.
  const std::string name = fs::path(path).filename().string();
  setTitle(path == start_ ? NSLocalizedString("Home") : name.empty() ? path : name);
  // A folder with nothing to pick says so under its rows (under "..", the way back up).
  std::shared_ptr<UIView> footer;
  if (folders.empty() && files.empty()) {
    footer = UIView::create(CGRectMake(0, 0, tableView()->bounds().size.width, 88));
    auto label = UILabel::create(CGRectMake(16, 0, std::max<CGFloat>(0, tableView()->bounds().size.width - 32), 88));
    label->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
    label->setTextAlignment(NSTextAlignment::Center);
    label->setNumberOfLines(0);
    label->setTextColor(UIColor::grayColor());
    label->setText(NSLocalizedString(picksFolder() ? "NoFoldersHere" : "NoFilesHere"));
    footer->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
    footer->addSubview(label);
  }
  tableView()->setTableFooterView(footer);
  tableView()->reloadData();
  // Row 0 (".." or the first entry) is selected so that the arrow keys and Return have a starting
  // row.
  if (!entries_.empty()) tableView()->selectRowAtIndexPath(NSIndexPath::indexPathForRow(0, 0), false, UITableViewScrollPosition::Top);
  return true;
}

void DocumentChooserViewController::choose(size_t index) {
  if (index >= entries_.size()) return;
  // Copied, not referenced: opening a folder clears and refills entries_, which would leave a
  // reference dangling.
  const Entry entry = entries_[index];
  if (entry.isFolder) {
    openFolder(entry.path);
    return;
  }
  // Nothing happens when the picker has already gone.
  if (auto picker = picker_.lock()) picker->pickDocumentAtURL(entry.path);
}

bool DocumentChooserViewController::picksFolder() const {
  return std::find(types_.begin(), types_.end(), "public.folder") != types_.end();
}

void DocumentChooserViewController::chooseFolder() {
  if (!picksFolder()) return;
  // Picks the folder being shown, whatever row is selected.
  if (auto picker = picker_.lock()) picker->pickDocumentAtURL(folder_);
}

void DocumentChooserViewController::cancel() {
  if (auto picker = picker_.lock()) picker->cancel();
}

NSInteger DocumentChooserViewController::numberOfRowsInSection(UITableView&, NSInteger) {
  return NSInteger(entries_.size());
}

std::shared_ptr<UITableViewCell> DocumentChooserViewController::cellForRowAtIndexPath(UITableView& tableView,
                                                                                     const NSIndexPath& indexPath) {
  auto cell = tableView.dequeueReusableCellWithIdentifier("Cell");
  if (!cell) cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Default, "Cell");
  if (size_t(indexPath.row) < entries_.size()) {
    const Entry& entry = entries_[size_t(indexPath.row)];
    cell->textLabel()->setText(entry.name);
    // ".." gets no disclosure arrow, since it leads up and not into a folder.
    cell->setAccessoryType(entry.isFolder && entry.name != ".." ? UITableViewCellAccessoryType::DisclosureIndicator
                                                                : UITableViewCellAccessoryType::None);
  }
  return cell;
}

void DocumentChooserViewController::didSelectRowAtIndexPath(UITableView&, const NSIndexPath& indexPath) {
  choose(size_t(indexPath.row));
}

bool DocumentChooserViewController::handleKeyInput(UIKeyInput key) {
  const auto selected = tableView()->indexPathForSelectedRow();
  // With no selection, row is -1, so Down and Up both land on row 0.
  const NSInteger row = selected ? selected->row : -1;
  const NSInteger count = NSInteger(entries_.size());
  auto select = [this](NSInteger r) {
    const auto path = NSIndexPath::indexPathForRow(r, 0);
    tableView()->selectRowAtIndexPath(path, false, UITableViewScrollPosition::None);
    tableView()->scrollToRowAtIndexPath(path, UITableViewScrollPosition::None, false);
  };
  switch (key) {
    case UIKeyInput::DownArrow:
      // Clamped to the last row: with 3 rows and row 2 selected, Down stays on row 2.
      if (count > 0) select(std::min(row + 1, count - 1));
      return true;
    case UIKeyInput::UpArrow:
      if (count > 0) select(std::max<NSInteger>(row - 1, 0));
      return true;
    case UIKeyInput::Return:
    case UIKeyInput::RightArrow:
      // Return acts on any selected row; Right opens folders only, so it never picks a file.
      if (row >= 0 && (key == UIKeyInput::Return || entries_[size_t(row)].isFolder)) choose(size_t(row));
      return true;
    case UIKeyInput::LeftArrow:
    case UIKeyInput::Backspace:
      // At the root, Left and Backspace do nothing but are still consumed.
      if (folder_ != root_) openFolder(fs::path(folder_).parent_path().string());
      return true;
    case UIKeyInput::Escape:
      cancel();
      return true;
    case UIKeyInput::Find:  // the chooser has no search: the key goes up the chain
    case UIKeyInput::Space:
    case UIKeyInput::Delete:
      break;
  }
  // False hands the key on; the true answers above mean the chooser took the key, even when
  // nothing changed.
  return false;
}

void DocumentChooserViewController::showInPicker(const std::shared_ptr<UIDocumentPickerViewController>& picker) {
  if (!picker) return;
  // The whole file system is the root, so ".." can climb above the home folder up to "/".
  auto chooser = create(picker, "/", userHome());
  // The application's own bar: opaque in the theme's colour, so nothing of the screens beneath (a
  // bar's title at the same place) shows through it.
  auto nav = std::make_shared<UINavigationController>([] { return std::shared_ptr<UINavigationBar>(NavigationBar::create()); });
  // The navigation controller is contained as a child in the usual order: the child is added, its
  // view is put in to fill and resize with the picker, then it is told it moved.
  nav->pushViewController(chooser, false);
  picker->addChildViewController(nav);
  nav->view()->setFrame(picker->view()->bounds());
  nav->view()->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
  picker->view()->addSubview(nav->view());
  nav->didMoveToParentViewController(picker);
}

void DocumentChooserViewController::installDesktopChooser() {
  // Every picker then goes to this lambda, which tries the portal before the in-app chooser.
  UIDocumentPickerViewController::setChooser([](const std::shared_ptr<UIDocumentPickerViewController>& picker) {
    std::weak_ptr<UIDocumentPickerViewController> weak = picker;
    std::vector<DesktopPortal::FileFilter> filters;
    for (const auto& type : picker->documentTypes())
      if (isAudiovisual(type)) filters.push_back({NSLocalizedString("Recordings"), {"audio/*", "video/*"}});
    // The portal's dialog blocks until the user answers, so it is asked from a thread of its own.
    const bool folder = std::find(picker->documentTypes().begin(), picker->documentTypes().end(), "public.folder") !=
                        picker->documentTypes().end();
    // The thread holds the picker weakly, so a picker dismissed while the dialog is open is
    // dropped when the answer comes.
    std::thread([weak, filters, folder] {
      auto answer = folder ? DesktopPortal::chooseFolder(NSLocalizedString("CopyToFolder"))
                         : DesktopPortal::openFile(NSLocalizedString("Import"), filters, false);
      // The answer is handled back on the main thread, which the picker and the chooser require.
      dispatch_async_main([weak, answer] {
        auto picker = weak.lock();
        if (!picker) return;
        // No answer means the portal did not respond, and the in-app chooser takes over; an empty
        // answer is the user cancelling; otherwise the first path chosen is picked.
        if (!answer)
          showInPicker(picker);
        else if (answer->empty())
          picker->cancel();
        else
          picker->pickDocumentAtURL(answer->front());
      });
    }).detach();
  });
}
