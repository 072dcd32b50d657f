#pragma once
// The transcript screen of one recording: it transcribes the recording as soon as it is made (a
// transcript job of the edit-job runner in the chosen speech language), lists the recognised text
// as timed entries while the recogniser works, and shares the finished transcript as text. The
// finished text lives only in the transcript folder of EditorToText, which the screen empties when
// it is made and when it goes away.
//
// The language is kept in the user defaults under "SavedLocaleIdentifier" once the user has picked
// one; until then it is the current locale.
//
// Threads: main thread. The authorization answer and the editor's reports arrive on other threads
// and only queue work on the main queue; the weakly held item is read on the main thread alone.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/EditorToText.h"
#include "library/RecordItem.h"
#include "platform/foundation/NSLocale.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UIViewController.h"
#include "shell/LanguagesViewControllerDelegate.h"

class UIBarButtonItem;
class UILabel;

class TextViewController : public UIViewController,
                           public UITableViewDataSource,
                           public UITableViewDelegate,
                           public EditorToTextDelegate,
                           public LanguagesViewControllerDelegate {
 public:
  // Builds the screen, empties the transcript folder and starts the transcription (which reads the
  // item only when the authorization answer has arrived, so setItem right after is in time).
  static std::shared_ptr<TextViewController> init();
  ~TextViewController() override;

  RecordItem::Ptr item() const { return item_.lock(); }
  // Held weakly: the library tree owns the item.
  void setItem(const RecordItem::Ptr& item) { item_ = item; }
  const NSLocale& locale() const { return locale_; }
  const std::shared_ptr<UIBarButtonItem>& languageButtonItem() const { return languageButtonItem_; }
  const std::shared_ptr<UIBarButtonItem>& shareButtonItem() const { return shareButtonItem_; }
  const std::shared_ptr<UIBarButtonItem>& converButtonItem() const { return converButtonItem_; }
  const std::shared_ptr<UILabel>& nameLabel() const { return nameLabel_; }
  const std::shared_ptr<UITableView>& timelineView() const { return timelineView_; }
  // Null until the editor's first report.
  const std::optional<std::vector<std::shared_ptr<TextItem>>>& textItems() const { return textItems_; }

  void loadView() override;
  void willMoveToParentViewController(const ControllerPtr& parent) override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  std::vector<std::shared_ptr<UIBarButtonItem>> toolbarItems() const override;

  void changeLanguage();
  void share();
  void convertToText();
  void convertToTextOnMainThread(const RecordItem::Ptr& item);

  NSInteger numberOfRowsInSection(UITableView& tableView, NSInteger section) override;
  std::shared_ptr<UITableViewCell> cellForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;

  void itemsDidChange(EditorToText& editor, const std::vector<std::shared_ptr<TextItem>>& items) override;
  void didFinish(EditorToText& editor, const std::string& text) override;

  // The speech language chooser's report: the user tapped the row of `locale`.
  void localeDidChange(LanguagesViewController& chooser, const NSLocale& locale) override;

 private:
  TextViewController() : locale_(NSLocale::currentLocale()) {}
  static std::optional<std::string> savedLocaleIdentifier();
  static void setSavedLocaleIdentifier(const std::string& identifier);
  void setLocale(const NSLocale& locale);
  std::string languageTitle() const;

  std::weak_ptr<RecordItem> item_;
  NSLocale locale_;
  // The identifier the running editor holds weakly; replaced (not changed) with the language.
  std::shared_ptr<std::string> localeIdentifier_;
  std::shared_ptr<UIBarButtonItem> languageButtonItem_;
  std::shared_ptr<UIBarButtonItem> shareButtonItem_;
  std::shared_ptr<UIBarButtonItem> converButtonItem_;
  std::shared_ptr<UIBarButtonItem> flexibleSpace_;
  std::shared_ptr<UILabel> nameLabel_;
  std::shared_ptr<UITableView> timelineView_;
  std::optional<std::vector<std::shared_ptr<TextItem>>> textItems_;
};
