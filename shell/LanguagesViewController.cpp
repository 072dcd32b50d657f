/*
 * Builds the speech language list for a table. setLocale takes identifiers from the locale source
 * and makes one item per identifier, named in the user's own language. It checks the item whose
 * dashed value matches the locale in use, files each item into the collation section for its name,
 * and sorts every section. The table callbacks read sectionArray_ through section(), which answers
 * null for an index out of range, so they fall back to no rows or an empty cell. A tap moves the
 * single check mark, retitles the screen and tells the delegate.
 */
#include "shell/LanguagesViewController.h"

#include <algorithm>

#include "library/StringEqualBugFixes.h"
#include "library/UIAppearance.h"
#include "platform/services/SFSpeechRecognizer.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UITableView.h"
#include "shell/SettingDetailCell.h"

namespace {

// A function-local static, so the test hook and setLocale share one source; it starts as the
// speech recognizer's list.
LanguagesViewController::LocaleSource& localeSource() {
  static LanguagesViewController::LocaleSource source = &SFSpeechRecognizer::supportedLocales;
  return source;
}

// An identifier may use underscores ("en_US"); both the item values and the in-use identifier are
// dashed ("en-US"), so either spelling matches.
std::string dashed(std::string identifier) {
  std::replace(identifier.begin(), identifier.end(), '_', '-');
  return identifier;
}

}  // namespace

void LanguagesViewController::setSupportedLocalesForTesting(LocaleSource source) {
  // A null source restores the recognizer's list instead of leaving a null function pointer for
  // setLocale to call.
  localeSource() = source ? source : &SFSpeechRecognizer::supportedLocales;
}

void LanguagesViewController::loadView() {
  UITableViewController::loadView();
  tableView()->setBackgroundColor(UIAppearance::shared().backgroundColor());
  tableView()->setRowHeight(44);
}

void LanguagesViewController::setLocale(const NSLocale& locale) {
  locale_ = locale;
  collation_ = UILocalizedIndexedCollation::currentCollation();
  // One empty vector per section title drops the items of any earlier call, so a second setLocale
  // rebuilds the list instead of appending to it.
  sectionArray_.assign(collation_->sectionTitles().size(), {});
  const std::string inUse = dashed(locale.localeIdentifier());
  const NSLocale userLocale = NSLocale::autoupdatingCurrentLocale();
  for (const std::string& identifier : localeSource()()) {
    auto choice = SettingDetailItem::create();
    choice->setText(userLocale.displayNameForLocaleIdentifier(identifier));
    choice->setValue(dashed(identifier));
    if (fixedIsEqualToString(choice->value(), inUse)) {
      choice->setChecked(true);
      setTitle(choice->text());
    }
    // The section comes from the display name, not the identifier, so a language is filed under
    // its name in the user's language.
    sectionArray_[size_t(collation_->sectionForObject(choice->text()))].push_back(choice);
  }
  for (auto& choices : sectionArray_)
    choices = collation_->sortedArrayFromArray(std::move(choices),
                                               [](const SettingDetailItem::Ptr& c) -> const std::string& { return c->text(); });
  tableView()->reloadData();
}

void LanguagesViewController::viewWillAppear(bool animated) {
  UITableViewController::viewWillAppear(animated);
  if (auto nav = navigationController()) nav->setToolbarHidden(true, animated);
}

const std::vector<SettingDetailItem::Ptr>* LanguagesViewController::section(NSInteger index) const {
  if (index < 0 || size_t(index) >= sectionArray_.size()) return nullptr;
  return &sectionArray_[size_t(index)];
}

NSInteger LanguagesViewController::numberOfSectionsInTableView(UITableView&) {
  return collation_ ? NSInteger(collation_->sectionTitles().size()) : 0;
}

NSInteger LanguagesViewController::numberOfRowsInSection(UITableView&, NSInteger index) {
  const auto* choices = section(index);
  return choices ? NSInteger(choices->size()) : 0;
}

std::optional<CGFloat> LanguagesViewController::heightForHeaderInSection(UITableView&, NSInteger index) {
  const auto* choices = section(index);
  // An empty section gets no header height, so its title is not shown; a filled one gets 30
  // points.
  return choices && !choices->empty() ? 30.0 : 0.0;
}

std::optional<std::string> LanguagesViewController::titleForHeaderInSection(UITableView&, NSInteger index) {
  if (!collation_ || index < 0 || size_t(index) >= collation_->sectionTitles().size()) return std::nullopt;
  return collation_->sectionTitles()[size_t(index)];
}

std::vector<std::string> LanguagesViewController::sectionIndexTitlesForTableView(UITableView&) {
  return collation_ ? collation_->sectionIndexTitles() : std::vector<std::string>{};
}

std::shared_ptr<UITableViewCell> LanguagesViewController::cellForRowAtIndexPath(UITableView& tableView,
                                                                               const NSIndexPath& indexPath) {
  auto cell = std::dynamic_pointer_cast<SettingDetailCell>(tableView.dequeueReusableCellWithIdentifier("Cell"));
  if (!cell) cell = SettingDetailCell::initWithReuseIdentifier("Cell");
  const auto* choices = section(indexPath.section);
  if (choices && size_t(indexPath.row) < choices->size()) cell->setItem((*choices)[size_t(indexPath.row)]);
  return cell;
}

void LanguagesViewController::didSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) {
  tableView.deselectRowAtIndexPath(indexPath, true);
  const auto* choices = section(indexPath.section);
  if (!choices || size_t(indexPath.row) >= choices->size()) return;
  // Every section is cleared, because the old check mark can sit in a section other than the
  // tapped row's.
  for (const auto& each : sectionArray_)
    for (const auto& choice : each) choice->setChecked(false);
  const auto chosen = (*choices)[size_t(indexPath.row)];
  chosen->setChecked(true);
  setTitle(chosen->text());
  tableView.reloadData();
  // The locale is rebuilt from the dashed value and stored before the delegate is told, so
  // locale() already answers the new choice during the callback.
  locale_ = NSLocale(chosen->value());
  if (auto d = delegate_.lock()) d->localeDidChange(*this, *locale_);
}
