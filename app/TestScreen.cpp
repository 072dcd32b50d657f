/*
 * Builds a test screen of standard controls (a button, a text field, three buttons that open an
 * alert, an action sheet and a menu, and a date picker), each of which logs what the user does
 * through NSLog. viewDidLoad creates the views and keeps the text field, sheet button and menu
 * button in fields; showSheet and showMenu later anchor to those buttons, so they must run only
 * after viewDidLoad. viewDidLoad also keeps notification observers in observers_, which log the
 * application's state changes and, at termination, the field's text.
 */
#include "app/TestScreen.h"

#include "platform/foundation/NSLog.h"
#include "platform/render/WindowHost.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIDatePicker.h"
#include "platform/uikit/UIMenuController.h"
#include "platform/uikit/UIPopoverPresentationController.h"
#include "platform/uikit/UITextField.h"

void TestScreen::viewDidLoad() {
  auto root = view();
  root->setBackgroundColor(UIColor::whiteColor());
  auto button = UIButton::buttonWithType(UIButtonTypeSystem);
  button->setTitle("Tap me", UIControlStateNormal);
  button->setFrame({{20, 20}, {200, 44}});
  button->setBackgroundColor(UIColor::colorWithRed(0.85, 0.9, 1, 1));
  button->addTarget(std::weak_ptr<void>(), [](UIControl&) { NSLog("button tapped"); }, UIControlEventTouchUpInside);
  root->addSubview(button);

  field_ = UITextField::create({{20, 84}, {300, 36}});
  field_->setBorderStyle(UITextBorderStyle::RoundedRect);
  field_->setBackgroundColor(UIColor::colorWithWhite(0.95, 1));
  field_->setPlaceholder("Type here");
  root->addSubview(field_);

  // shared_from_this needs the screen to be owned by a shared_ptr before viewDidLoad runs. The
  // buttons keep only this weak reference, so they never keep the screen alive, and a tap after
  // the screen is gone does nothing.
  std::weak_ptr<TestScreen> weak = std::static_pointer_cast<TestScreen>(shared_from_this());
  // Captures root and weak by reference, which is sound only because opener is called within this
  // method. The target closure copies weak and the member pointer, then calls the chosen show
  // method on the locked screen.
  auto opener = [&](const std::string& title, CGFloat y, void (TestScreen::*show)()) {
    auto b = UIButton::buttonWithType(UIButtonTypeSystem);
    b->setTitle(title, UIControlStateNormal);
    b->setFrame({{20, y}, {200, 44}});
    b->setBackgroundColor(UIColor::colorWithRed(0.85, 0.9, 1, 1));
    b->addTarget(std::weak_ptr<void>(), [weak, show](UIControl&) {
      if (auto self = weak.lock()) ((*self).*show)();
    }, UIControlEventTouchUpInside);
    root->addSubview(b);
    return b;
  };
  opener("Show alert", 140, &TestScreen::showAlert);
  sheetButton_ = opener("Show sheet", 196, &TestScreen::showSheet);
  menuButton_ = opener("Show menu", 252, &TestScreen::showMenu);
  auto picker = std::make_shared<UIDatePicker>(CGRect{{20, 308}, {340, 216}});
  picker->setDatePickerMode(UIDatePickerMode::DateAndTime);
  picker->setMinuteInterval(5);
  picker->setDate(NSDate::dateWithTimeIntervalSince1970(1'800'000'000));  // a whole five minutes
  picker->addTarget(std::weak_ptr<void>(), [](UIControl& c) {
    NSLog("picker: %@", static_cast<long>(static_cast<UIDatePicker&>(c).date().timeIntervalSince1970()));
  }, UIControlEventValueChanged);
  root->addSubview(picker);

  std::weak_ptr<UITextField> field = field_;
  auto& center = NSNotificationCenter::defaultCenter();
  // The field is captured weakly, so the observer neither keeps it alive nor logs it once it is
  // gone.
  observers_.push_back(center.addObserverForName(UIApplicationWillTerminateNotification, [field](const NSNotification&) {
    if (auto f = field.lock()) NSLog("text field: [%@]", f->text());
  }));
  // Each observer copies its own notification name, so every log line names the notification that
  // fired.
  for (const auto& name : {UIApplicationDidBecomeActiveNotification, UIApplicationWillResignActiveNotification,
                           UIApplicationDidEnterBackgroundNotification, UIApplicationWillEnterForegroundNotification})
    observers_.push_back(center.addObserverForName(name, [name](const NSNotification&) { NSLog("application: %@", name); }));

  // These are the centres of the first button (20 + 200/2, 20 + 44/2 = 120,42) and of the text
  // field (20 + 300/2, 84 + 36/2 = 170,102), converted to window units and logged.
  CGPoint buttonAt = host_.windowUnitsForPoint({120, 42});
  CGPoint fieldAt = host_.windowUnitsForPoint({170, 102});
  NSLog("test screen: button at %@,%@ text field at %@,%@", static_cast<long>(buttonAt.x),
        static_cast<long>(buttonAt.y), static_cast<long>(fieldAt.x), static_cast<long>(fieldAt.y));
}

void TestScreen::showAlert() {
  auto alert = UIAlertController::alertControllerWithTitle("Test alert", "Two fields and three buttons", UIAlertControllerStyle::Alert);
  alert->addTextFieldWithConfigurationHandler([](UITextField& f) { f.setPlaceholder("Name"); });
  alert->addTextFieldWithConfigurationHandler([](UITextField& f) {
    f.setPlaceholder("Passcode");
    f.setSecureTextEntry(true);
  });
  std::weak_ptr<UIAlertController> weak = alert;
  // One handler serves all three actions. The alert is captured weakly, so the actions the alert
  // holds do not own it in turn. The passcode is logged only as its character count.
  auto log = [weak](UIAlertAction& a) {
    auto shown = weak.lock();
    if (!shown) return;
    NSLog("alert action: %@ name=[%@] passcode=%@ characters", a.title(), shown->textFields()[0]->text(),
          static_cast<long>(shown->textFields()[1]->text().size()));
  };
  auto ok = UIAlertAction::actionWithTitle("OK", UIAlertActionStyle::Default, log);
  alert->addAction(ok);
  alert->addAction(UIAlertAction::actionWithTitle("Other", UIAlertActionStyle::Destructive, log));
  alert->addAction(UIAlertAction::actionWithTitle("Cancel", UIAlertActionStyle::Cancel, log));
  alert->setPreferredAction(ok);
  presentViewController(alert, true);
}

void TestScreen::showSheet() {
  auto sheet = UIAlertController::alertControllerWithTitle("Test sheet", "", UIAlertControllerStyle::ActionSheet);
  for (const char* title : {"First", "Second", "Third"})
    sheet->addAction(UIAlertAction::actionWithTitle(title, UIAlertActionStyle::Default,
                                                    [](UIAlertAction& a) { NSLog("sheet action: %@", a.title()); }));
  sheet->addAction(UIAlertAction::actionWithTitle("Cancel", UIAlertActionStyle::Cancel,
                                                  [](UIAlertAction& a) { NSLog("sheet action: %@", a.title()); }));
  // The sheet is given a popover anchor only when it has a popover controller; it then points at
  // the whole sheet button.
  if (auto popover = sheet->popoverPresentationController()) {
    popover->setSourceView(sheetButton_);
    popover->setSourceRect(sheetButton_->bounds());
  }
  presentViewController(sheet, true);
}

void TestScreen::showMenu() {
  auto menu = UIMenuController::sharedMenuController();
  UIMenuController::Items items;
  for (const char* title : {"Name", "Play", "Delete"})
    items.push_back(UIMenuItem::itemWithTitle(title, [t = std::string(title)] { NSLog("menu item: %@", t); }));
  menu->setMenuItems(items);
  // The rectangle is in menuButton_'s own coordinates, so the menu appears over that button.
  menu->setTargetRect(menuButton_->bounds(), menuButton_);
  menu->setMenuVisible(true, true);
}
