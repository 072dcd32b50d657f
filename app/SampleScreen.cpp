/*
 * Builds a fixed sample interface from stock controls, tied to no library: a recordings list
 * filled from a static table, and a grouped settings form whose rows each carry a control, with
 * two buttons beneath. make chooses the layout by width: under 768 points only the settings form
 * in a navigation controller without toolbar, otherwise both side by side in a split view, the
 * list with its toolbar shown.
 */
#include "app/SampleScreen.h"

#include <string>
#include <vector>

#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UIProgressView.h"
#include "platform/uikit/UISearchBar.h"
#include "platform/uikit/UISegmentedControl.h"
#include "platform/uikit/UISlider.h"
#include "platform/uikit/UISplitViewController.h"
#include "platform/uikit/UIStepper.h"
#include "platform/uikit/UISwitch.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UITableViewCell.h"
#include "platform/uikit/UITableViewController.h"
#include "platform/uikit/UITextField.h"
#include "platform/uikit/UIBarButtonItem.h"

namespace {

struct Recording {
  const char* name;
  const char* detail;
  const char* image;
};

// Built once on first call and kept for the process; each pair is a section title and its rows,
// read by section and row index.
const std::vector<std::pair<std::string, std::vector<Recording>>>& recordings() {
  static const std::vector<std::pair<std::string, std::vector<Recording>>> data = {
      {"Folders", {{"Interviews", "4 recordings", "folder"}, {"Lectures", "12 recordings", "folder"},
                   {"Reminders", "2 scheduled", "reminders"}, {"Trash", "Empty", "trash_empty"}}},
      {"Today", {{"Morning standup", "10:02 · 14:31", "play"}, {"Guitar idea in D minor", "12:40 · 2:05", "play"},
                 {"Call with the landlord about the heating and the broken window", "15:16 · 8:12", "play"}}},
      {"Yesterday", {{"Voice memo", "09:11 · 0:42", "play"}, {"Birdsong at the lake", "19:55 · 3:30", "play"},
                     {"Podcast draft, take 3", "21:03 · 27:48", "play"}}},
  };
  return data;
}

class RecordingsList : public UITableViewController {
 public:
  RecordingsList() : UITableViewController(UITableViewStyle::Plain) {}
  NSInteger numberOfSectionsInTableView(UITableView&) override { return NSInteger(recordings().size()); }
  NSInteger numberOfRowsInSection(UITableView&, NSInteger section) override {
    return NSInteger(recordings()[section].second.size());
  }
  std::optional<std::string> titleForHeaderInSection(UITableView&, NSInteger section) override {
    return recordings()[section].first;
  }
  std::shared_ptr<UITableViewCell> cellForRowAtIndexPath(UITableView& tableView, const NSIndexPath& ip) override {
    // Cells are reused under the "Recording" identifier and made in the subtitle style when none
    // is free; every field is set again here, so a reused cell keeps nothing of its previous row.
    auto cell = tableView.dequeueReusableCellWithIdentifier("Recording");
    if (!cell) cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Subtitle, "Recording");
    const Recording& r = recordings()[ip.section].second[ip.row];
    cell->textLabel()->setText(r.name);
    cell->detailTextLabel()->setText(r.detail);
    cell->detailTextLabel()->setFont(UIFont::systemFontOfSize(15));
    cell->detailTextLabel()->setTextColor(UIColor(60 / 255.0, 60 / 255.0, 67 / 255.0, 0.6));
    cell->imageView()->setImage(UIImage::imageNamed(r.image));
    // Only rows of the first section, the folders, show a disclosure indicator.
    cell->setAccessoryType(ip.section == 0 ? UITableViewCellAccessoryType::DisclosureIndicator
                                           : UITableViewCellAccessoryType::None);
    return cell;
  }
  void viewDidLoad() override {
    UITableViewController::viewDidLoad();
    setTitle("Recordings");
    tableView()->setRowHeight(56);
    // The search bar is the table header, so it scrolls with the rows; its 56-point height matches
    // the row height.
    auto search = UISearchBar::create(CGRectMake(0, 0, 320, 56));
    search->setPlaceholder("Search recordings");
    search->setSearchBarStyle(UISearchBarStyle::Minimal);
    tableView()->setTableHeaderView(search);
    navigationItem()->setRightBarButtonItem(UIBarButtonItem::itemWithBarButtonSystemItem(UIBarButtonSystemItem::Add));
    navigationItem()->setLeftBarButtonItem(UIBarButtonItem::itemWithTitle("Edit", UIBarButtonItemStyle::Plain));
    // The flexible spaces on both sides centre the record button between the settings button and
    // the Action item.
    setToolbarItems({UIBarButtonItem::itemWithImage(UIImage::imageNamed("settings"), UIBarButtonItemStyle::Plain),
                     UIBarButtonItem::itemWithBarButtonSystemItem(UIBarButtonSystemItem::FlexibleSpace),
                     UIBarButtonItem::itemWithImage(UIImage::imageNamed("record"), UIBarButtonItemStyle::Plain),
                     UIBarButtonItem::itemWithBarButtonSystemItem(UIBarButtonSystemItem::FlexibleSpace),
                     UIBarButtonItem::itemWithBarButtonSystemItem(UIBarButtonSystemItem::Action)});
  }
};

// Two buttons below the form: a filled one and a plain system one, centred.
class ButtonFooter : public UIView {
 public:
  ButtonFooter() : UIView(CGRectMake(0, 0, 320, 120)) {}
  void didMoveToSuperview() override {
    // didMoveToSuperview can run again when the footer moves, so the buttons are made only the
    // first time; layoutSubviews does nothing before then.
    if (primary_) return;
    primary_ = UIButton::buttonWithType(UIButtonTypeCustom);
    primary_->setTitle("Start recording", UIControlStateNormal);
    primary_->titleLabel()->setFont(UIFont::systemFontOfSize(17, UIFontWeight::Semibold));
    primary_->setBackgroundColor(UIColor(1, 59 / 255.0, 48 / 255.0, 1));
    primary_->layer().setCornerRadius(12);
    addSubview(primary_);
    secondary_ = UIButton::buttonWithType(UIButtonTypeSystem);
    secondary_->setTitle("Import recordings…", UIControlStateNormal);
    secondary_->titleLabel()->setFont(UIFont::systemFontOfSize(17));
    addSubview(secondary_);
  }
  void layoutSubviews() override {
    if (!primary_) return;
    // The buttons are 40 points narrower than the footer but at most 360, centred: at 320 wide, w
    // is 280 and x 20; at 1000 wide, w is 360 and x 320. The second button ends at 118, inside the
    // footer's 120 points.
    CGFloat w = std::min<CGFloat>(bounds().size.width - 40, 360);
    CGFloat x = (bounds().size.width - w) / 2;
    primary_->setFrame(CGRectMake(x, 28, w, 50));
    secondary_->setFrame(CGRectMake(x, 82, w, 36));
  }

 private:
  std::shared_ptr<UIButton> primary_, secondary_;
};

// The settings rows: a control at the trailing edge of each row.
class SettingsForm : public UITableViewController {
 public:
  SettingsForm() : UITableViewController(UITableViewStyle::Grouped) {}
  // Three sections of 3, 3 and 2 rows; the row and title tables are indexed by section directly,
  // so they and this count change together.
  NSInteger numberOfSectionsInTableView(UITableView&) override { return 3; }
  NSInteger numberOfRowsInSection(UITableView&, NSInteger section) override {
    static const NSInteger rows[] = {3, 3, 2};
    return rows[section];
  }
  std::optional<std::string> titleForHeaderInSection(UITableView&, NSInteger section) override {
    static const char* titles[] = {"Recording", "Playback", "Account"};
    return titles[section];
  }
  std::optional<std::string> titleForFooterInSection(UITableView&, NSInteger section) override {
    // Only the playback section has a footer.
    if (section == 1) return "Speed and skip intervals apply to every recording.";
    return std::nullopt;
  }
  std::shared_ptr<UITableViewCell> cellForRowAtIndexPath(UITableView&, const NSIndexPath& ip) override {
    // Every row gets a fresh Value1 cell rather than a reused one, each holding its own accessory
    // control; selection is off so a tap shows no highlight.
    auto cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Value1, "");
    cell->setSelectionStyle(UITableViewCellSelectionStyle::None);
    auto text = cell->textLabel();
    // The key is section × 10 + row: 0 to 2 are the recording rows, 10 to 12 playback and 20 the
    // name, leaving the default for section 2 row 1. This holds while no section has ten rows.
    switch (ip.section * 10 + ip.row) {
      case 0: {
        text->setText("Format");
        auto formats = UISegmentedControl::create({std::string("M4A"), std::string("MP3"), std::string("WAV")});
        formats->setSelectedSegmentIndex(0);
        formats->setFrame(CGRectMake(0, 0, 180, 32));
        cell->setAccessoryView(formats);
        break;
      }
      case 1: {
        text->setText("Record in background");
        auto s = UISwitch::create();
        s->setFrame(CGRectMake(0, 0, 51, 31));
        s->setOn(true);
        cell->setAccessoryView(s);
        break;
      }
      case 2: {
        text->setText("Input gain");
        auto slider = UISlider::create(CGRectMake(0, 0, 200, 34));
        slider->setValue(0.65f);
        cell->setAccessoryView(slider);
        break;
      }
      case 10: {
        text->setText("Skip seconds");
        auto stepper = UIStepper::create();
        stepper->setFrame(CGRectMake(0, 0, 94, 29));
        stepper->setValue(15);
        cell->setAccessoryView(stepper);
        break;
      }
      case 11: {
        text->setText("Speed");
        // The speed row has no control: its value shows in the Value1 detail label, with a
        // disclosure indicator.
        cell->detailTextLabel()->setText("1.0×");
        cell->setAccessoryType(UITableViewCellAccessoryType::DisclosureIndicator);
        break;
      }
      case 12: {
        text->setText("Continuous play");
        auto s = UISwitch::create();
        s->setFrame(CGRectMake(0, 0, 51, 31));
        cell->setAccessoryView(s);
        break;
      }
      case 20: {
        text->setText("Name");
        auto field = UITextField::create(CGRectMake(0, 0, 200, 34));
        field->setPlaceholder("Your name");
        field->setTextAlignment(NSTextAlignment::Right);
        cell->setAccessoryView(field);
        break;
      }
      default: {
        text->setText("Storage");
        auto bar = UIProgressView::create();
        bar->setFrame(CGRectMake(0, 0, 160, 4));
        bar->setProgress(0.42f);
        cell->setAccessoryView(bar);
        break;
      }
    }
    return cell;
  }
  void viewDidLoad() override {
    UITableViewController::viewDidLoad();
    setTitle("Settings");
    navigationItem()->setRightBarButtonItem(UIBarButtonItem::itemWithBarButtonSystemItem(UIBarButtonSystemItem::Done));
    // The footer builds its buttons once it gets a superview here.
    tableView()->setTableFooterView(std::make_shared<ButtonFooter>());
  }
};

std::shared_ptr<UINavigationController> wrap(const std::shared_ptr<UIViewController>& c, bool toolbar) {
  auto nav = UINavigationController::createWithRootViewController(c);
  // The toolbar is hidden unless asked for, so only the list's navigation controller shows its
  // toolbar items.
  nav->setToolbarHidden(!toolbar);
  return nav;
}

}  // namespace

std::shared_ptr<UIViewController> SampleScreen::make(double width) {
  auto list = std::make_shared<RecordingsList>();
  auto settings = std::make_shared<SettingsForm>();
  // Below 768 points only the settings form is returned, without a toolbar; wider, AllVisible
  // keeps both columns of the split view shown.
  if (width < 768) return wrap(settings, false);
  auto split = std::make_shared<UISplitViewController>();
  split->setViewControllers({wrap(list, true), wrap(settings, false)});
  split->setPreferredDisplayMode(UISplitViewControllerDisplayMode::AllVisible);
  return split;
}
