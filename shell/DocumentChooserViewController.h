#pragma once
// The file chooser of the application's own, shown inside a document picker when the desktop's
// file chooser does not answer: the folders and the files of the picker's types, one folder at a
// time, starting in the home folder, with ".." leading up to the folder above (never above the
// chooser's root, the file system's root for the desktop's picker). A tap, or
// Return on the selected row, opens a folder or picks a file; Up and Down move the selection, Left
// and Backspace go up one folder, Escape cancels. A folder picker lists folders only and picks the
// folder shown with "Choose".
//
// Main thread only.
#include <memory>
#include <string>
#include <vector>

#include "platform/uikit/UIDocumentPickerViewController.h"
#include "platform/uikit/UITableViewController.h"

class DocumentChooserViewController : public UITableViewController {
 public:
  struct Entry {
    std::string name;  // ".." for the way up
    std::string path;
    bool isFolder = false;
  };

  DocumentChooserViewController() : UITableViewController(UITableViewStyle::Plain) {}
  // A chooser answering for `picker` that never leaves `rootFolder`, starting in `startFolder`
  // (the root when empty or outside it).
  static std::shared_ptr<DocumentChooserViewController> create(const std::shared_ptr<UIDocumentPickerViewController>& picker,
                                                              std::string rootFolder, std::string startFolder = {});
  // Shows a chooser inside the picker (a navigation with Cancel), starting in the home folder with
  // the whole file system above it.
  static void showInPicker(const std::shared_ptr<UIDocumentPickerViewController>& picker);
  // Installs the choosers of the desktop application: the desktop portal's when it answers, else
  // this one.
  static void installDesktopChooser();

  // Whether a file named `name` is of one of the picker's types (audio and video types take the
  // files the library accepts; "public.item", "public.data" and "public.content" take every file).
  static bool accepts(const std::vector<std::string>& documentTypes, const std::string& name);

  const std::string& folder() const { return folder_; }
  const std::vector<Entry>& entries() const { return entries_; }
  // Lists `path` when it is the root folder or below it; false otherwise.
  bool openFolder(const std::string& path);
  // Opens the folder or picks the file of row `index`.
  void choose(size_t index);
  // A picker of "public.folder" lists folders only and picks the folder shown ("Choose").
  bool picksFolder() const;
  void chooseFolder();

  void loadView() override;
  NSInteger numberOfRowsInSection(UITableView& tableView, NSInteger section) override;
  std::shared_ptr<UITableViewCell> cellForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
  void didSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
  bool handleKeyInput(UIKeyInput key) override;

 private:
  void cancel();
  std::weak_ptr<UIDocumentPickerViewController> picker_;
  std::vector<std::string> types_;
  std::string root_;
  std::string start_;  // titled "Home"
  std::string folder_;
  std::vector<Entry> entries_;
};
