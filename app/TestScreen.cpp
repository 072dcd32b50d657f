#include "app/TestScreen.h"

#include "platform/foundation/NSLog.h"
#include "platform/render/WindowHost.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIButton.h"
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

  std::weak_ptr<UITextField> field = field_;
  auto& center = NSNotificationCenter::defaultCenter();
  observers_.push_back(center.addObserverForName(UIApplicationWillTerminateNotification, [field](const NSNotification&) {
    if (auto f = field.lock()) NSLog("text field: [%@]", f->text());
  }));
  for (const auto& name : {UIApplicationDidBecomeActiveNotification, UIApplicationWillResignActiveNotification,
                           UIApplicationDidEnterBackgroundNotification, UIApplicationWillEnterForegroundNotification})
    observers_.push_back(center.addObserverForName(name, [name](const NSNotification&) { NSLog("application: %@", name); }));

  CGPoint buttonAt = host_.windowUnitsForPoint({120, 42});
  CGPoint fieldAt = host_.windowUnitsForPoint({170, 102});
  NSLog("test screen: button at %@,%@ text field at %@,%@", static_cast<long>(buttonAt.x),
        static_cast<long>(buttonAt.y), static_cast<long>(fieldAt.x), static_cast<long>(fieldAt.y));
}
