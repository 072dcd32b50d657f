/*
 * Runs the import screen: viewDidLoad builds the logo, name, spinner and both end marks,
 * layoutViews stacks them in one centred block, and viewDidAppear queues every handed path, once,
 * for a single background copy thread. That thread takes paths in order from a mutex-guarded
 * queue, refuses unsupported types, copies the rest with ImportCopier and posts each result to the
 * main queue. copyFinished counts the copy as done; once every path is queued and none is
 * outstanding, doneWithResults shows the success or error mark and schedules done. The destructor
 * and finishOutstandingCopies end the thread through the stopping_ and draining_ flags.
 */
#include "extension/ActionViewController.h"

#include <algorithm>

#include "extension/ImportCopier.h"
#include "library/Helper.h"
#include "library/RecordsManager.h"
#include "library/UIAppearance.h"
#include "platform/foundation/MurmelioPaths.h"
#include "platform/foundation/NSLocalizedString.h"
#include "platform/foundation/NSLog.h"
#include "platform/foundation/RunLoop.h"
#include "platform/uikit/UIActivityIndicatorView.h"
#include "platform/uikit/UIFont.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIView.h"

namespace {
// Height of the name line and the space below it, kept in one centred block with the logo.
constexpr CGFloat kNameHeight = 80;
constexpr CGFloat kBlockGap = 8;

// "only mp3, m4a, ... and amr files can be imported"
std::string unsupportedTypeMessage() {
  // Joins the types with ", " and puts " and " before the last one: for x, y, z, i=1 adds ", " and
  // i=2 (i+1 == 3) adds " and ", giving "x, y and z". A single type stands alone.
  const auto& types = RecordsManager::supportedFileTypes();
  std::string list;
  for (size_t i = 0; i < types.size(); ++i) {
    if (i > 0) list += i + 1 == types.size() ? " and " : ", ";
    list += types[i];
  }
  return "only " + list + " files can be imported";
}
}  // namespace

std::shared_ptr<ActionViewController> ActionViewController::create(std::vector<std::string> files,
                                                                   CompletionHandler completeRequest) {
  return std::make_shared<ActionViewController>(std::move(files), std::move(completeRequest));
}

ActionViewController::ActionViewController(std::vector<std::string> files, CompletionHandler completeRequest)
    : files_(std::move(files)), completeRequest_(std::move(completeRequest)) {}

ActionViewController::~ActionViewController() {
  {
    // Set under the lock so the waiting thread's predicate sees it. The copy in progress still
    // finishes, and paths left in the queue are never copied.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (copier_.joinable()) copier_.join();
}

void ActionViewController::viewDidLoad() {
  UIAppearance& appearance = UIAppearance::shared();
  auto root = view();
  root->setBackgroundColor(appearance.backgroundColor());

  logoView_ = UIImageView::create(UIImage::imageNamed("launch"));
  root->addSubview(logoView_);

  nameView_ = UILabel::create();
  nameView_->setTextColor(appearance.textColor());
  nameView_->setTextAlignment(NSTextAlignment::Center);
  nameView_->setFont(UIFont::systemFontOfSize(16));
  nameView_->setAdjustsFontSizeToFitWidth(true);
  nameView_->setText(NSLocalizedString("ImportExtensionName"));
  root->addSubview(nameView_);

  loadingView_ = UIActivityIndicatorView::create(UIActivityIndicatorViewStyle::Gray);
  loadingView_->setHidesWhenStopped(true);
  root->addSubview(loadingView_);

  successView_ = appearance.successView();
  if (auto image = successView_->image())
    successView_->setImage(image->imageWithRenderingMode(UIImageRenderingMode::AlwaysTemplate));
  successView_->setTintColor(appearance.tintColor());
  successView_->setHidden(true);
  root->addSubview(successView_);
  errorView_ = appearance.errorView();
  errorView_->setHidden(true);
  root->addSubview(errorView_);
  layoutViews();
}

void ActionViewController::viewWillAppear(bool animated) {
  UIViewController::viewWillAppear(animated);
  layoutViews();
}

void ActionViewController::layoutViews() {
  CGRect bounds = view()->bounds();
  CGSize logo = logoView_->image() ? logoView_->image()->size() : CGSizeMake(0, 0);
  // Centres the logo, name and gap as one block: with a height of 600 and a logo 100 tall, the
  // block is 188 and top is 300 - 94 = 206, so the spinner starts at 386.
  CGFloat top = bounds.size.height / 2 - (logo.height + kNameHeight + kBlockGap) / 2;
  logoView_->setFrame(CGRectMake((bounds.size.width - logo.width) / 2, top, logo.width, logo.height));
  nameView_->setFrame(CGRectMake(0, top + logo.height, bounds.size.width, kNameHeight));
  CGSize spinner = loadingView_->intrinsicContentSize();
  loadingView_->setFrame(
      CGRectMake((bounds.size.width - spinner.width) / 2, top + logo.height + kNameHeight, spinner.width, spinner.height));
  // Both end marks take the spinner's centre, so whichever shows appears where the spinner
  // stopped.
  successView_->setCenter(loadingView_->center());
  errorView_->setCenter(loadingView_->center());
}

void ActionViewController::viewDidAppear(bool animated) {
  UIViewController::viewDidAppear(animated);
  // A second appearance must not queue the files again.
  if (imported_) return;
  imported_ = true;
  loadingView_->startAnimating();
  if (files_.empty()) NSLog("No files were handed over: nothing to import");
  // The handed files are file paths already: each one is loaded at once.
  for (const auto& file : files_) itemLoadCompletedWithPreprocessingResults(file);
  // Set only after every path is queued. Results posted meanwhile can't run before this point
  // because they wait for the main thread. With no files, outstanding_ is 0 and the request
  // finishes here.
  allLoaded_ = true;
  finishWhenIdle();
}

void ActionViewController::itemLoadCompletedWithPreprocessingResults(const std::string& path) {
  // Counted before queueing so finishWhenIdle never sees zero while this path still waits.
  ++outstanding_;
  {
    std::lock_guard lock(mutex_);
    pending_.push_back(path);
    // The thread starts with the first path and later paths join its queue. shared_from_this needs
    // the controller to be owned by a shared_ptr, as create makes it.
    if (!copier_.joinable()) {
      std::weak_ptr<ActionViewController> weak = std::static_pointer_cast<ActionViewController>(shared_from_this());
      copier_ = std::thread([this, weak] { copyLoop(weak); });
    }
  }
  wake_.notify_one();
}

// The copy thread: the controller joins it on destruction, so `this` outlives it. The thread never
// holds a strong reference (the last one going there would join the thread from itself); results go
// to the main queue through the weak one.
void ActionViewController::copyLoop(std::weak_ptr<ActionViewController> weak) {
  while (true) {
    std::string source;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return stopping_ || draining_ || !pending_.empty(); });
      // stopping_ ends the loop even with paths left. draining_ ends it only once the queue is
      // empty.
      if (stopping_ || pending_.empty()) return;
      source = std::move(pending_.front());
      pending_.pop_front();
    }
    ImportResult result;
    result.source = source;
    if (!RecordsManager::isSupportedFile(source)) {
      // The application takes only these from the "Import" folder and deletes the rest unread: a
      // copy of anything else would be lost on the way.
      result.message = unsupportedTypeMessage();
    } else {
      const std::string importFolder = Helper::shared().importURL();
      auto copy = ImportCopier::copyFileAtPath(source, importFolder, MurmelioPaths::groupContainerDirectory());
      result.copied = copy.copied;
      result.destination = copy.destination;
      result.message = copy.message;
    }
    // The result is captured by value, so the main queue gets its own copy.
    RunLoop::main().async([weak, result] {
      if (auto self = weak.lock()) self->copyFinished(result);
    });
  }
}

void ActionViewController::finishOutstandingCopies() {
  {
    std::lock_guard lock(mutex_);
    draining_ = true;
  }
  wake_.notify_all();
  if (copier_.joinable()) copier_.join();
  // The joined thread has posted every result already. Running the main queue until idle delivers
  // them to copyFinished before this returns.
  RunLoop::main().runUntilIdle();
}

void ActionViewController::copyFinished(ImportResult result) {
  // Keeps the count from wrapping below zero.
  if (outstanding_ > 0) --outstanding_;
  if (!result.copied) NSLog("Could not import %@: %@", result.source, result.message);
  results_.push_back(result);
  if (report_) report_(results_.back());
  finishWhenIdle();
}

void ActionViewController::finishWhenIdle() {
  // finishing_ lets doneWithResults run once, however many results arrive afterwards.
  if (allLoaded_ && outstanding_ == 0 && !finishing_) doneWithResults();
}

void ActionViewController::doneWithResults() {
  finishing_ = true;
  loadingView_->stopAnimating();
  // Empty results count as success, so a request without files shows the success mark. One copied
  // file among failures also shows it.
  const bool noneCopied = !results_.empty() && std::none_of(results_.begin(), results_.end(),
                                                             [](const ImportResult& r) { return r.copied; });
  (noneCopied ? errorView_ : successView_)->setHidden(false);
  std::weak_ptr<ActionViewController> weak = std::static_pointer_cast<ActionViewController>(shared_from_this());
  RunLoop::main().schedule(successSeconds_, 0, [weak] {
    if (auto self = weak.lock()) self->done();
  });
}

void ActionViewController::done() {
  // completeRequest_ runs at most once, even when done is reached again.
  if (completed_) return;
  completed_ = true;
  if (completeRequest_) completeRequest_();
}
