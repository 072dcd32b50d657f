#pragma once
// The system's file chooser as a screen model: presented like any screen; what the user picks is
// supplied by the chooser that the application installs (the desktop's file chooser, or a drawn one)
// or by a test (pickDocumentAtURL / cancel). Either answer dismisses the picker and then tells the
// delegate (from the main queue, after the dismissal).
//
// In import mode the delegate receives a copy of the picked file in a private "Inbox" folder of the
// temporary directory, never the user's file itself, so whatever the delegate does with it (a move
// into the library) leaves the original in place. A path that is not a regular file is handed on as
// it is (the delegate's import reports it).
//
// Main thread only.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/uikit/UIViewController.h"

class UIDocumentPickerViewController;

enum class UIDocumentPickerMode { Import = 0, Open = 1, ExportToService = 2, MoveToService = 3 };

class UIDocumentPickerDelegate {
 public:
  virtual ~UIDocumentPickerDelegate() = default;
  virtual void didPickDocumentAtURL(UIDocumentPickerViewController& /*controller*/, const std::filesystem::path& /*url*/) {}
  virtual void documentPickerWasCancelled(UIDocumentPickerViewController& /*controller*/) {}
};

class UIDocumentPickerViewController : public UIViewController {
 public:
  // `documentTypes` are uniform type identifiers ("public.audio", ...).
  UIDocumentPickerViewController(std::vector<std::string> documentTypes, UIDocumentPickerMode mode)
      : documentTypes_(std::move(documentTypes)), mode_(mode) {}

  const std::vector<std::string>& documentTypes() const { return documentTypes_; }
  UIDocumentPickerMode documentPickerMode() const { return mode_; }
  std::shared_ptr<UIDocumentPickerDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<UIDocumentPickerDelegate> delegate) { delegate_ = std::move(delegate); }

  // What the application runs when a picker has appeared: it shows its chooser and answers through
  // pickDocumentAtURL or cancel. None is installed by default (tests answer themselves).
  using Chooser = std::function<void(const std::shared_ptr<UIDocumentPickerViewController>& picker)>;
  static void setChooser(Chooser chooser);
  // Runs the installed chooser once, the first time the picker appears.
  void viewDidAppear(bool animated) override;

  // The user's answer. Returns false when the picker is not shown (nothing happens then).
  bool pickDocumentAtURL(const std::filesystem::path& url);
  bool cancel();

 private:
  std::vector<std::string> documentTypes_;
  UIDocumentPickerMode mode_;
  std::weak_ptr<UIDocumentPickerDelegate> delegate_;
  bool chooserRan_ = false;
};
