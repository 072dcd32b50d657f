/*
 * Runs the transcript screen. init builds the bar buttons and the view, empties the transcript
 * folder and starts a conversion. The conversion asks for speech permission, then on the main
 * thread starts a text job for the item in the chosen language. The editor's reports of entries
 * and of the finished text hop to the main queue to refill the table and enable sharing. Sharing
 * reads the finished transcript back from its file.
 */
#include "screens/TextViewController.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "audio/EditorAdapter.h"
#include "library/UIAppearance.h"
#include "platform/foundation/NSLocalizedString.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UnicodeText.h"
#include "platform/services/SFSpeechRecognizer.h"
#include "platform/uikit/NSLayoutConstraint.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"
#include "screens/TextCell.h"
#include "shell/ControllerFactory.h"
#include "shell/LanguagesViewController.h"
#include "shell/ShareAdapter.h"

namespace fs = std::filesystem;

namespace {
constexpr const char* kSavedLocaleKey = "SavedLocaleIdentifier";
}  // namespace

std::shared_ptr<TextViewController> TextViewController::init() {
  std::shared_ptr<TextViewController> screen(new TextViewController());
  screen->setTitle(NSLocalizedString("Text"));
  NSLocale locale = NSLocale::currentLocale();
  // An identifier saved by an earlier choice wins over the device's current locale.
  if (auto saved = savedLocaleIdentifier()) locale = NSLocale(*saved);
  screen->setLocale(locale);

  std::weak_ptr<TextViewController> weak = screen;
  // Wraps a member function in a button handler that holds the screen weakly. The screen owns its
  // buttons, so a strong capture would keep both alive.
  auto bind = [weak](void (TextViewController::*method)()) {
    return [weak, method](UIBarButtonItem&) {
      if (auto self = weak.lock()) ((*self).*method)();
    };
  };
  screen->languageButtonItem_ = UIBarButtonItem::itemWithTitle(screen->languageTitle(), UIBarButtonItemStyle::Plain,
                                                               bind(&TextViewController::changeLanguage));
  screen->navigationItem()->setRightBarButtonItem(screen->languageButtonItem_);
  screen->shareButtonItem_ = UIBarButtonItem::itemWithImage(UIImage::imageNamed("share"), UIBarButtonItemStyle::Plain,
                                                            bind(&TextViewController::share));
  screen->shareButtonItem_->setEnabled(false);
  screen->converButtonItem_ = UIBarButtonItem::itemWithTitle(NSLocalizedString("Convert"), UIBarButtonItemStyle::Plain,
                                                             bind(&TextViewController::convertToText));
  screen->flexibleSpace_ = UIBarButtonItem::itemWithBarButtonSystemItem(UIBarButtonSystemItem::FlexibleSpace);
  // Loading the view now builds the table before the conversion can report. loadView needs the
  // shared pointer made above.
  screen->loadViewIfNeeded();
  // Emptying the folder first means Share cannot pick up a transcript left by an earlier screen.
  EditorToText::clearSharingPath();
  screen->convertToText();
  return screen;
}

// The folder is emptied again as the screen goes away, so no transcript outlives it.
TextViewController::~TextViewController() { EditorToText::clearSharingPath(); }

void TextViewController::loadView() {
  UIViewController::loadView();
  auto root = view();
  auto& theme = UIAppearance::shared();
  root->setBackgroundColor(theme.backgroundColor());
  auto margins = root->layoutMarginsGuide();

  nameLabel_ = UILabel::create();
  nameLabel_->setFont(UIFont::systemFontOfSize(12));
  nameLabel_->setTextColor(theme.textColor());
  nameLabel_->setNumberOfLines(1);
  nameLabel_->setLineBreakMode(NSLineBreakMode::ByTruncatingTail);
  nameLabel_->setTextAlignment(NSTextAlignment::Center);
  nameLabel_->setTranslatesAutoresizingMaskIntoConstraints(false);
  root->addSubview(nameLabel_);

  timelineView_ = std::make_shared<UITableView>();
  timelineView_->setCellLayoutMarginsFollowReadableWidth(false);
  timelineView_->setEstimatedRowHeight(44);
  timelineView_->setRowHeight(UITableViewAutomaticDimension);
  timelineView_->setSeparatorStyle(UITableViewCellSeparatorStyle::None);
  // The table's delegate and data source are aliasing pointers to this object's base parts,
  // sharing ownership with the screen itself.
  auto self = std::static_pointer_cast<TextViewController>(shared_from_this());
  timelineView_->setDelegate(std::shared_ptr<UITableViewDelegate>(self, static_cast<UITableViewDelegate*>(this)));
  timelineView_->setDataSource(std::shared_ptr<UITableViewDataSource>(self, static_cast<UITableViewDataSource*>(this)));
  timelineView_->setAllowsSelection(false);
  timelineView_->setTranslatesAutoresizingMaskIntoConstraints(false);
  root->addSubview(timelineView_);

  NSLayoutConstraint::activateConstraints({
      nameLabel_->leadingAnchor().constraintEqualToAnchor(margins.leadingAnchor()),
      nameLabel_->trailingAnchor().constraintEqualToAnchor(margins.trailingAnchor()),
      nameLabel_->topAnchor().constraintEqualToAnchor(root->topAnchor(), 16),
      timelineView_->leadingAnchor().constraintEqualToAnchor(root->leadingAnchor()),
      timelineView_->trailingAnchor().constraintEqualToAnchor(root->trailingAnchor()),
      timelineView_->bottomAnchor().constraintEqualToAnchor(root->bottomAnchor()),
      timelineView_->topAnchor().constraintEqualToAnchor(nameLabel_->bottomAnchor(), 16),
  });
}

void TextViewController::willMoveToParentViewController(const ControllerPtr& parent) {
  UIViewController::willMoveToParentViewController(parent);
  auto item = item_.lock();
  // Runs both when the screen is added to a parent and when it is removed; with no item the label
  // is cleared.
  if (nameLabel_) nameLabel_->setText(item ? item->displayFilename() : std::string());
}

void TextViewController::viewWillAppear(bool animated) {
  UIViewController::viewWillAppear(animated);
  if (auto nav = navigationController()) nav->setToolbarHidden(false, animated);
}

void TextViewController::viewWillDisappear(bool animated) {
  UIViewController::viewWillDisappear(animated);
  // The toolbar is hidden at once, without animation, whatever `animated` says.
  if (auto nav = navigationController()) nav->setToolbarHidden(true, false);
}

std::vector<std::shared_ptr<UIBarButtonItem>> TextViewController::toolbarItems() const {
  // The flexible space puts Share at the leading end and Convert at the trailing end.
  return {shareButtonItem_, flexibleSpace_, converButtonItem_};
}

std::optional<std::string> TextViewController::savedLocaleIdentifier() {
  return NSUserDefaults::standardUserDefaults().stringForKey(kSavedLocaleKey);
}

void TextViewController::setSavedLocaleIdentifier(const std::string& identifier) {
  auto& defaults = NSUserDefaults::standardUserDefaults();
  defaults.setObject(PlistValue(identifier), kSavedLocaleKey);
  // synchronize writes the choice out at once.
  defaults.synchronize();
}

void TextViewController::setLocale(const NSLocale& locale) {
  locale_ = locale;
  // A new string object is made each time, so the string an earlier editor was given is never
  // altered under it.
  localeIdentifier_ = std::make_shared<std::string>(locale.localeIdentifier());
}

std::string TextViewController::languageTitle() const {
  // Names the chosen language in the current locale's language; for example, "fr_FR" shows as
  // French (France) on an English device.
  return NSLocale::currentLocale().displayNameForLocaleIdentifier(locale_.localeIdentifier());
}

void TextViewController::changeLanguage() {
  auto chooser = LanguagesViewController::create();
  auto self = std::static_pointer_cast<TextViewController>(shared_from_this());
  // The chooser reports the user's pick back through localeDidChange.
  chooser->setDelegate(std::shared_ptr<LanguagesViewControllerDelegate>(self, static_cast<LanguagesViewControllerDelegate*>(this)));
  chooser->setLocale(locale_);
  showViewController(chooser, nullptr);
}

void TextViewController::localeDidChange(LanguagesViewController&, const NSLocale& locale) {
  setSavedLocaleIdentifier(locale.localeIdentifier());
  setLocale(locale);
  languageButtonItem_->setTitle(languageTitle());
  // A running transcription keeps its language; the new one applies when Convert starts the next
  // job.
  if (auto nav = navigationController()) nav->navigationItemDidChange();
}

void TextViewController::convertToText() {
  std::weak_ptr<TextViewController> weak = std::static_pointer_cast<TextViewController>(shared_from_this());
  // The answer may come on any thread; the item is read once the start has reached the main thread.
  SFSpeechRecognizer::requestAuthorization([weak](SFSpeechRecognizerAuthorizationStatus status) {
    if (status != SFSpeechRecognizerAuthorizationStatus::Authorized) {
      // Without permission only the no-permission prompt is shown, and the item is never read.
      RunLoop::main().async([] { ControllerFactory::noPermission(); });
      return;
    }
    RunLoop::main().async([weak] {
      auto self = weak.lock();
      if (!self) return;
      if (auto item = self->item_.lock()) self->convertToTextOnMainThread(item);
    });
  });
}

void TextViewController::convertToTextOnMainThread(const RecordItem::Ptr& item) {
  if (!item) return;
  // Share stays off while a job runs; only didFinish can turn it back on.
  shareButtonItem_->setEnabled(false);
  auto editor = std::static_pointer_cast<EditorToText>(Editor::createTextInstance());
  auto self = std::static_pointer_cast<TextViewController>(shared_from_this());
  editor->setDelegate(std::shared_ptr<EditorToTextDelegate>(self, static_cast<EditorToTextDelegate*>(this)));
  editor->setLocale(localeIdentifier_);
  // The job runs on the shared runner with this one item. Its reports come back through
  // itemsDidChange and didFinish.
  EditorAdapter::shared()->executeWithEditor(editor, EditorJobTypeText, {item});
}

void TextViewController::itemsDidChange(EditorToText&, const std::vector<std::shared_ptr<TextItem>>& items) {
  // This is empty when the screen is already being destroyed, and the queued block then does
  // nothing.
  std::weak_ptr<TextViewController> weak = std::static_pointer_cast<TextViewController>(weak_from_this().lock());
  // The list is copied into the block, so the editor's thread and the main thread never touch the
  // same vector.
  RunLoop::main().async([weak, items] {
    auto self = weak.lock();
    if (!self) return;
    self->textItems_ = items;
    if (self->timelineView_) self->timelineView_->reloadData();
  });
}

void TextViewController::didFinish(EditorToText&, const std::string& text) {
  std::weak_ptr<TextViewController> weak = std::static_pointer_cast<TextViewController>(weak_from_this().lock());
  // Only whether any text came back crosses threads; the text itself is read again from its file
  // when sharing.
  const bool hasText = !text.empty();
  RunLoop::main().async([weak, hasText] {
    if (auto self = weak.lock()) self->shareButtonItem_->setEnabled(hasText);
  });
}

void TextViewController::share() {
  auto item = item_.lock();
  if (!item) return;
  // The transcript is in the transcript folder under the recording's file name with a .txt
  // extension; for example, "take 1.m4a" gives "take 1.txt".
  const fs::path path = fs::path(EditorToText::sharingPath()) / fs::path(item->filename()).replace_extension("txt");
  std::ifstream in(path, std::ios::binary);
  if (!in) return;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A missing, empty or non-UTF-8 file shares nothing, without any message.
  if (text.empty() || !isValidUtf8(text)) return;
  auto& adapter = ShareAdapter::shared();
  // Earlier file items are cleared, so only this text is offered.
  adapter.setItems({});
  adapter.setTextItems({text});
  if (auto nav = navigationController()) {
    auto bar = nav->navigationBar();
    // The share sheet is anchored to the navigation bar; without a navigation controller no anchor
    // is set.
    adapter.setSourceView(bar);
    adapter.setSourceRect(bar->bounds());
  }
  adapter.show();
}

NSInteger TextViewController::numberOfRowsInSection(UITableView&, NSInteger) {
  // There are no rows until the editor's first report.
  return textItems_ ? NSInteger(textItems_->size()) : 0;
}

std::shared_ptr<UITableViewCell> TextViewController::cellForRowAtIndexPath(UITableView& tableView,
                                                                           const NSIndexPath& indexPath) {
  // Cells are reused under a single identifier and made fresh when the table has none to hand out.
  auto cell = std::dynamic_pointer_cast<TextCell>(tableView.dequeueReusableCellWithIdentifier("Cell"));
  if (!cell) cell = TextCell::initWithReuseIdentifier("Cell");
  if (textItems_ && indexPath.row >= 0 && size_t(indexPath.row) < textItems_->size())
    cell->setItem((*textItems_)[size_t(indexPath.row)]);
  return cell;
}
