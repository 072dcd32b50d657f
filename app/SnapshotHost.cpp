#include "app/SnapshotHost.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "app/PlayScreen.h"
#include "app/SampleScreen.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/RunLoop.h"
#include "platform/uikit/UINavigationController.h"
#include "shell/NavigationBar.h"
#include "shell/ReminderViewController.h"
#include "shell/SettingsViewController.h"
#include "shell/ThemeViewController.h"
#include "shell/Toolbar.h"
#include "platform/foundation/NSLog.h"
#include "platform/foundation/RunLoop.h"
#include "platform/render/ViewRenderer.h"
#include "platform/uikit/UIDevice.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIWindow.h"
#include "shell/AppDelegate.h"
#include "screens/PlaybackSpeedPopover.h"
#include "platform/media/VirtualInputDevice.h"
#include "platform/uikit/ProgressHUD.h"
#include "shell/RootViewController.h"
#include "screens/RecordViewController.h"
#include "shell/ControllerFactory.h"
#include "screens/RangeClipper.h"
#include "screens/VolumeView.h"
#include "library/Helper.h"

namespace {
bool parseSize(const std::string& text, double& w, double& h) {
  double a = 0, b = 0;
  char x = 0;
  if (std::sscanf(text.c_str(), "%lf%c%lf", &a, &x, &b) != 3 || (x != 'x' && x != 'X')) return false;
  if (a < 1 || b < 1 || a > 8192 || b > 8192) return false;
  w = a;
  h = b;
  return true;
}
}  // namespace

std::optional<SnapshotOptions> SnapshotHost::parse(std::vector<std::string>& arguments, std::string& error) {
  SnapshotOptions options;
  bool wanted = false;
  std::vector<std::string> rest;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& a = arguments[i];
    auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= arguments.size()) return std::nullopt;
      return arguments[++i];
    };
    if (a == "--snapshot") {
      auto v = value();
      if (!v || v->empty()) { error = "--snapshot needs a file name"; return std::nullopt; }
      options.path = *v;
      wanted = true;
    } else if (a == "--size") {
      auto v = value();
      if (!v || !parseSize(*v, options.width, options.height)) { error = "--size needs WIDTHxHEIGHT in points"; return std::nullopt; }
    } else if (a == "--after") {
      auto v = value();
      char* end = nullptr;
      double s = v ? std::strtod(v->c_str(), &end) : -1;
      if (!v || end == v->c_str() || *end != '\0' || s < 0 || s > 3600) { error = "--after needs seconds (0...3600)"; return std::nullopt; }
      options.after = s;
    } else if (a == "--screen" || a == "--theme") {
      auto v = value();
      if (!v || v->empty()) { error = a + " needs a name"; return std::nullopt; }
      (a == "--screen" ? options.screen : options.theme) = *v;
    } else if (a == "--phone") {
      options.width = 390;
      options.height = 844;
      rest.push_back(a);  // the window mode reads it too
    } else {
      rest.push_back(a);
    }
  }
  arguments = std::move(rest);
  if (!wanted) return std::nullopt;
  return options;
}

namespace {

// The settings list in a navigation with the themed bars; "themes" adds the first-run chooser over it.
std::shared_ptr<UIViewController> settingsScreen(const std::string& name) {
  if (name == "reminder") {
    // The reminder editor as a popover over the settings list, anchored at the bar's trailing end.
    auto nav = std::make_shared<UINavigationController>([] { return std::shared_ptr<UINavigationBar>(NavigationBar::create()); },
                                                        [] { return std::shared_ptr<UIToolbar>(Toolbar::create()); });
    nav->pushViewController(SettingsViewController::create(), false);
    std::weak_ptr<UINavigationController> weak = nav;
    dispatch_async_main([weak] {
      auto n = weak.lock();
      if (!n) return;
      auto editor = ReminderViewController::create();
      editor->page()->inputCell()->setPlaceholder("Interview with Anna");
      auto bar = n->navigationBar();
      editor->popoverPresentationController()->setSourceView(bar);
      editor->popoverPresentationController()->setSourceRect(CGRectMake(bar->bounds().size.width - 60, 0, 44, 44));
      n->presentViewController(editor, false);
    });
    return nav;
  }
  if (name != "settings" && name != "themes") return nullptr;
  auto nav = std::make_shared<UINavigationController>([] { return std::shared_ptr<UINavigationBar>(NavigationBar::create()); },
                                                      [] { return std::shared_ptr<UIToolbar>(Toolbar::create()); });
  nav->pushViewController(SettingsViewController::create(), false);
  if (name == "themes") {
    std::weak_ptr<UINavigationController> weak = nav;
    dispatch_async_main([weak] {
      if (auto n = weak.lock()) n->presentViewController(ThemeViewController::create(), false);
    });
  }
  return nav;
}

// The speed chooser open over a plain screen, anchored near the bottom as the panel's speed button.
std::shared_ptr<UIViewController> speedScreen(double width, double height) {
  auto screen = std::make_shared<UIViewController>();
  screen->view()->setBackgroundColor(UIColor::whiteColor());
  std::weak_ptr<UIViewController> weak = screen;
  dispatch_async_main([weak, width, height] {
    auto s = weak.lock();
    if (!s) return;
    auto popover = PlaybackSpeedPopover::create();
    popover->popoverPresentationController()->setSourceView(s->view());
    popover->popoverPresentationController()->setSourceRect(CGRectMake(width / 2 - 22, height - 120, 44, 44));
    popover->setSpeed(1.25f);
    popover->selectSlider()->showPopUpViewAnimated(false);  // as while the slider is dragged
    popover->setPreferredContentSize(CGSizeMake(std::min(width - 36, 414.0), 192));
    s->presentViewController(popover, false);
  });
  return screen;
}

// Times for the slider's bubble, as the playback panel gives them.
struct TimeText : MarkerScrubberDataSource {
  std::optional<std::string> stringForValue(MarkerScrubber&, float value) override { return Helper::shared().displayTime(value); }
};

// The playback panel's controls on a plain screen: the marker slider with markers and its bubble, the trim
// range control with a time bubble, and the volume row.
std::shared_ptr<UIViewController> controlsScreen(double width) {
  auto screen = std::make_shared<UIViewController>();
  auto root = screen->view();
  root->setBackgroundColor(UIColor::whiteColor());
  static auto times = std::make_shared<TimeText>();
  auto slider = MarkerScrubber::create();
  slider->setDataSource(times);
  slider->setIsShowAbRepeatButton(true);
  slider->setIsShowMarkersButton(true);
  slider->setMaximumValue(180);
  slider->setValue(64);
  slider->setMarkers(std::make_shared<std::vector<MarkerItem>>(std::vector<MarkerItem>(2)));
  (*slider->markers())[0].setTime(30);
  (*slider->markers())[1].setTime(120);
  slider->setMarkers(slider->markers());
  slider->setSplitMarkers(std::make_shared<std::vector<MarkerItem>>(std::vector<MarkerItem>(1)));
  (*slider->splitMarkers())[0].setTime(150);
  slider->setSplitMarkers(slider->splitMarkers());
  slider->setFrame(CGRectMake(16, 140, width - 32, 44));
  root->addSubview(slider);
  slider->showPopUpViewAnimated(false);
  auto clipper = RangeClipper::create();
  clipper->setFrame(CGRectMake(16, 260, width - 32, 28));
  root->addSubview(clipper);
  clipper->setLength(180);
  clipper->setLeftValue(36);
  clipper->setRightValue(126);
  clipper->setValue(64);
  clipper->layoutIfNeeded();
  clipper->longPopover()->setAlpha(1);
  CGRect range = clipper->longPopover()->frame();
  double lx = clipper->leftThumbView()->frame().origin.x, rx = clipper->rightThumbView()->frame().origin.x;
  range.origin.x = lx - 54 + std::floor((rx - lx) / 2);
  clipper->longPopover()->setFrame(range);
  clipper->longPopover()->timeLabel()->setText(Helper::shared().displayTime(36) + " - " + Helper::shared().displayTime(126));
  auto volume = VolumeView::create();
  volume->setFrame(CGRectMake(16, 340, width - 32, 32));
  root->addSubview(volume);
  return screen;
}

}  // namespace

int SnapshotHost::run(const SnapshotOptions& options) {
  ViewRenderer::installDesktopServices();
  UIScreen::mainScreen().setBounds(CGRectMake(0, 0, options.width, options.height));
  UIScreen::mainScreen().setScale(options.scale);
  UIDevice::currentDevice().setUserInterfaceIdiom(options.width >= 768 ? UIUserInterfaceIdiom::Pad
                                                                        : UIUserInterfaceIdiom::Phone);
  UITraitCollection::current().horizontalSizeClass =
      options.width >= 768 ? UIUserInterfaceSizeClass::Regular : UIUserInterfaceSizeClass::Compact;
  if (!options.theme.empty()) NSUserDefaults::standardUserDefaults().registerDefaults({{"Theme", PlistValue(options.theme)}});
  std::shared_ptr<AppDelegate> delegate;
  std::shared_ptr<UIWindow> window;
  // "record" and "recording": the main screen with the recording panel, idle or in a take on the
  // virtual microphone (a steady tone, so the level bar shows).
  const bool recordPanel = options.screen == "record" || options.screen == "recording";
  if (recordPanel) {
    ::setenv("MURMELIO_AUDIO", "virtual", 1);
    VirtualInputDevice::setSource(VirtualInputSource::tone(440, 0.4));
    NSUserDefaults::standardUserDefaults().registerDefaults({{"ThemeDidPrompt", PlistValue(true)}});
  }
  const bool playScreen = PlayScreen::handles(options.screen);
  if (playScreen && !PlayScreen::prepare()) {
    std::fprintf(stderr, "murmelio: could not make the picture's library\n");
    return 1;
  }
  if (options.screen.empty() || recordPanel || playScreen) {
    // The application as it starts: the screen the user sees once the library is loaded (or the lock).
    delegate = std::make_shared<AppDelegate>();
    UIApplication::shared().setDelegate(delegate);
    UIApplication::shared().launch();
    window = delegate->window();
  } else {
    window = UIWindow::create(CGRectMake(0, 0, options.width, options.height));
    auto root = options.screen == "sample"  ? SampleScreen::make(options.width)
                : options.screen == "speed" ? speedScreen(options.width, options.height)
                : options.screen == "controls" ? controlsScreen(options.width)
                                            : settingsScreen(options.screen);
    if (!root) {
      std::fprintf(stderr, "murmelio: no screen named %s\n", options.screen.c_str());
      return 1;
    }
    window->setRootViewController(root);
    window->makeKeyAndVisible();
  }
  auto& loop = RunLoop::main();
  if (delegate) loop.runUntil([&delegate] { return delegate->didLoad(); }, 10);
  loop.runUntilIdle();
  if (playScreen) {
    PlayScreen::show(options.screen);
    loop.runUntilIdle();
  }
  if (options.screen == "recording") {
    auto panel = ControllerFactory::recordViewController();
    panel->startRecord();
    loop.runUntilIdle();
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1300);
    loop.runUntil([until] { return std::chrono::steady_clock::now() >= until; }, 3);
    panel->tagAction();
    ProgressHUD::hideHUDForView(ControllerFactory::rootViewController()->view(), false);
    loop.runUntilIdle();
  }
  if (options.after > 0) {
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(options.after);
    loop.runUntil([until] { return std::chrono::steady_clock::now() >= until; }, options.after + 1);
  }
  loop.runUntilIdle();
  const bool written = ViewRenderer::writeSnapshot(*window, options.path, options.scale);
  if (options.screen == "recording") {
    ControllerFactory::recordViewController()->stopRecord();
    loop.runUntilIdle();
  }
  if (!written) return 1;
  std::printf("murmelio: wrote %s (%.0f x %.0f points)\n", options.path.c_str(), options.width, options.height);
  return 0;
}
