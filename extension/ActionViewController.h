#pragma once
// The import plug-in's screen: the logo, the plug-in's name and a spinner while the handed files
// are copied into the group "Import" folder, then a success mark that stays 1.0 s before the
// request completes.
//
// The files handed to the program are the request's input items, one attachment each. Every file
// of a type the library takes (RecordsManager::isSupportedFile) is copied by ImportCopier on the
// controller's own copy thread, one after another in the order they were handed over, so the window
// keeps drawing while a large file is copied; any other file is refused with the reason (the
// application would delete its copy from "Import" without importing it). The copies
// still outstanding are counted: the end (`doneWithResults`) is shown only once every copy has
// finished, so no file is lost to an early finish. A request without files finishes at once.
// Failures are logged and reported per file; the success mark shows all the same.
//
// Threads: main thread only, except the copy thread, which reports back through the main queue
// (a weak reference, so a controller gone meanwhile hears nothing).
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/uikit/UIViewController.h"

class UIImageView;
class UILabel;
class UIActivityIndicatorView;

class ActionViewController : public UIViewController {
 public:
  // One handed file and what became of it.
  struct ImportResult {
    std::string source;
    bool copied = false;
    std::string destination;  // in "Import", when copied
    std::string message;      // the reason, when not
  };
  using ReportHandler = std::function<void(const ImportResult&)>;
  using CompletionHandler = std::function<void()>;

  // How long the success mark shows before the request completes.
  static constexpr double kSuccessSeconds = 1.0;

  // `files` are the handed files in order; `completeRequest` runs once, from `done`.
  static std::shared_ptr<ActionViewController> create(std::vector<std::string> files,
                                                      CompletionHandler completeRequest);
  ActionViewController(std::vector<std::string> files, CompletionHandler completeRequest);
  ~ActionViewController() override;

  // Told of every file once its copy finished or was refused (main thread).
  void setReportHandler(ReportHandler handler) { report_ = std::move(handler); }
  // The time the success mark shows; the program without a window uses 0.
  void setSuccessSeconds(double seconds) { successSeconds_ = seconds; }

  bool imported() const { return imported_; }
  const std::shared_ptr<UIImageView>& logoView() const { return logoView_; }
  const std::shared_ptr<UILabel>& nameView() const { return nameView_; }
  const std::shared_ptr<UIActivityIndicatorView>& loadingView() const { return loadingView_; }
  const std::shared_ptr<UIImageView>& successView() const { return successView_; }
  // Shown instead of the success mark when files were handed over and none of them was copied.
  const std::shared_ptr<UIImageView>& errorView() const { return errorView_; }
  const std::vector<ImportResult>& results() const { return results_; }
  // Copies handed to the copy thread and not finished yet.
  size_t outstandingCopies() const { return outstanding_; }

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  // Starts the import, once.
  void viewDidAppear(bool animated) override;
  // Copies one handed file (queued to the copy thread; counted until it finished).
  void itemLoadCompletedWithPreprocessingResults(const std::string& path);
  // Shows the end of the import and schedules `done`.
  void doneWithResults();
  // Completes the request.
  void done();

  bool prefersStatusBarHidden() const override { return false; }

  // Blocks until every copy handed to the copy thread has finished, then reports them: the program
  // calls it when its window was closed before the end, so no handed file is dropped.
  void finishOutstandingCopies();

 private:
  void layoutViews();
  void copyFinished(ImportResult result);
  void finishWhenIdle();
  void copyLoop(std::weak_ptr<ActionViewController> weak);

  std::vector<std::string> files_;
  CompletionHandler completeRequest_;
  ReportHandler report_;
  double successSeconds_ = kSuccessSeconds;
  bool imported_ = false;
  bool allLoaded_ = false;  // every attachment was asked and answered
  bool finishing_ = false;
  bool completed_ = false;
  size_t outstanding_ = 0;
  std::vector<ImportResult> results_;

  std::shared_ptr<UIImageView> logoView_;
  std::shared_ptr<UILabel> nameView_;
  std::shared_ptr<UIActivityIndicatorView> loadingView_;
  std::shared_ptr<UIImageView> successView_;
  std::shared_ptr<UIImageView> errorView_;

  // The copy thread's queue (guarded by mutex_).
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::string> pending_;
  bool stopping_ = false;  // the controller goes: the copy in progress is the last one
  bool draining_ = false;  // the thread ends once the queue is empty
  std::thread copier_;
};
