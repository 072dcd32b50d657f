#include "app/SnapshotHost.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "audio/EditorAdapter.h"
#include "library/RecordsManager.h"
#include "app/ListScreens.h"
#include "app/PlayScreen.h"
#include "app/SampleScreen.h"
#include "browser/CalendarViewController.h"
#include "browser/MomentsViewController.h"
#include "browser/TrashViewController.h"
#include "library/DurationReader.h"
#include "library/Settings.h"
#include "library/UIAppearance.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/RunLoop.h"
#include "platform/uikit/UINavigationController.h"
#include "shell/ControllerFactory.h"
#include "shell/LanguagesViewController.h"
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
#include "audio/EditorToText.h"
#include "screens/MergeViewController.h"
#include "screens/MixViewController.h"
#include "screens/PlaybackSpeedPopover.h"
#include "platform/media/VirtualInputDevice.h"
#include "platform/uikit/ProgressHUD.h"
#include "shell/RootViewController.h"
#include "screens/RecordViewController.h"
#include "shell/ControllerFactory.h"
#include "shell/MaskViewController.h"
#include "screens/RangeClipper.h"
#include "screens/VolumeView.h"
#include "library/Helper.h"
#include "screens/TextViewController.h"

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
  if (name == "languages") {
    // The speech language chooser pushed over the settings list, with the installed speech models.
    auto nav = std::make_shared<UINavigationController>([] { return std::shared_ptr<UINavigationBar>(NavigationBar::create()); },
                                                        [] { return std::shared_ptr<UIToolbar>(Toolbar::create()); });
    nav->pushViewController(SettingsViewController::create(), false);
    nav->pushViewController(ControllerFactory::languagesViewController(NSLocale("en_US"), {}), false);
    return nav;
  }
  if (name == "wifi") {
    // The Wi-Fi transfer's panel over the settings list, its server running.
    auto nav = std::make_shared<UINavigationController>([] { return std::shared_ptr<UINavigationBar>(NavigationBar::create()); },
                                                        [] { return std::shared_ptr<UIToolbar>(Toolbar::create()); });
    auto settings = SettingsViewController::create();
    nav->pushViewController(settings, false);
    std::weak_ptr<SettingsViewController> weak = settings;
    dispatch_async_main([weak] {
      if (auto s = weak.lock()) s->start();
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

// A library for the pictures of the library home: three folders of twenty recordings each and a
// few loose recordings, in a fresh temporary data home (so the user's own library is never shown
// or touched). Quiet 8-bit WAVs keep the files small; their lengths differ so the badges do. With
// `trashed`, a few more recordings lie in the trash.
class HomeFixture {
 public:
  explicit HomeFixture(bool trashed = false) {
    char pattern[] = "/tmp/murmelio-home-XXXXXX";
    if (!mkdtemp(pattern)) return;
    home_ = pattern;
    setenv("MURMELIO_HOME", home_.c_str(), 1);
    unsetenv("MURMELIO_CLOUD_DIR");
    const std::filesystem::path docs = home_ / "Documents";
    const char* folders[] = {"Interviews", "Lectures", "Song ideas"};
    const char* stems[] = {"Interview", "Lecture", "Idea"};
    double when = 1.77e9;  // modification times step back from here, newest first
    for (int f = 0; f < 3; ++f) {
      for (int i = 1; i <= 20; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "%s %02d.wav", stems[f], i);
        writeWav(docs / folders[f] / name, 3 + (i * 37 + f * 11) % 170, when -= 3600);
      }
      setTime(docs / folders[f], when -= 60);
    }
    const char* loose[] = {"Morning walk", "Team meeting", "Guitar riff", "Call with Anna", "Bird song", "Reminder for Monday"};
    double lengths[] = {95, 187, 14, 243, 41, 8};
    for (int i = 0; i < 6; ++i) writeWav(docs / (std::string(loose[i]) + ".wav"), lengths[i], 1.771e9 - i * 5400);
    if (!trashed) return;
    // The trash keeps each item in a folder of its own.
    const char* gone[] = {"Old voicemail", "Test take", "Rehearsal, first try", "Noise check"};
    double goneLengths[] = {62, 5, 412, 12};
    for (int i = 0; i < 4; ++i)
      writeWav(home_ / "Library" / "Trash" / std::to_string(i + 1) / (std::string(gone[i]) + ".wav"), goneLengths[i],
               1.7705e9 - i * 86400);
  }
  ~HomeFixture() {
    std::error_code ec;
    if (!home_.empty()) std::filesystem::remove_all(home_, ec);
  }

 private:
  static void setTime(const std::filesystem::path& path, double seconds) {
    const timespec t{static_cast<time_t>(seconds), 0};
    const timespec times[2] = {t, t};
    utimensat(AT_FDCWD, path.c_str(), times, 0);
  }
  static void writeWav(const std::filesystem::path& path, double seconds, double mtime) {
    std::filesystem::create_directories(path.parent_path());
    const uint32_t rate = 4000;
    const uint32_t bytes = static_cast<uint32_t>(seconds * rate);
    auto le32 = [](std::string& out, uint32_t v) {
      for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
    };
    auto le16 = [](std::string& out, uint16_t v) {
      out.push_back(static_cast<char>(v & 0xff));
      out.push_back(static_cast<char>(v >> 8));
    };
    std::string header = "RIFF";
    le32(header, 36 + bytes);
    header += "WAVEfmt ";
    le32(header, 16);
    le16(header, 1);  // PCM
    le16(header, 1);  // mono
    le32(header, rate);
    le32(header, rate);  // bytes per second
    le16(header, 1);
    le16(header, 8);
    header += "data";
    le32(header, bytes);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return;
    std::fwrite(header.data(), 1, header.size(), file);
    const std::string silence(bytes, static_cast<char>(0x80));
    std::fwrite(silence.data(), 1, silence.size(), file);
    std::fclose(file);
    setTime(path, mtime);
  }
  std::filesystem::path home_;
};

// The calendar over the library in MURMELIO_HOME, in a navigation with the themed bars.
std::shared_ptr<UIViewController> calendarScreen() {
  auto nav = std::make_shared<UINavigationController>([] { return std::shared_ptr<UINavigationBar>(NavigationBar::create()); },
                                                      [] { return std::shared_ptr<UIToolbar>(Toolbar::create()); });
  nav->pushViewController(CalendarViewController::create(), false);
  return nav;
}

// A library list (moments, trash) over the library in MURMELIO_HOME, in a navigation with the themed bars.
std::shared_ptr<UIViewController> listScreen(const std::string& name) {
  std::shared_ptr<UIViewController> list;
  if (name == "moments") list = MomentsViewController::create();
  if (name == "trash") list = TrashViewController::create();
  if (!list) return nullptr;
  auto nav = std::make_shared<UINavigationController>([] { return std::shared_ptr<UINavigationBar>(NavigationBar::create()); },
                                                      [] { return std::shared_ptr<UIToolbar>(Toolbar::create()); });
  nav->pushViewController(list, false);
  return nav;
}

// Sample recordings for the edit screens: nodes of their own, named as the user would see them.
std::shared_ptr<std::vector<RecordItem::Ptr>> sampleRecordings(const std::vector<std::string>& names) {
  auto items = std::make_shared<std::vector<RecordItem::Ptr>>();
  for (const auto& name : names) {
    auto item = RecordItem::initWithPath("/nonexistent/" + name + ".m4a");
    item->setCustomDisplayName(name);
    items->push_back(item);
  }
  return items;
}

// The transcript, mix and merge screens with sample content.
std::shared_ptr<UIViewController> editScreen(const std::string& name) {
  auto nav = std::make_shared<UINavigationController>([] { return std::shared_ptr<UINavigationBar>(NavigationBar::create()); },
                                                      [] { return std::shared_ptr<UIToolbar>(Toolbar::create()); });
  if (name == "transcript") {
    auto screen = TextViewController::init();
    // The start it queued finds no item and does nothing; the entries are those of a finished run.
    RunLoop::main().runUntilIdle();
    static RecordItem::Ptr item = (*sampleRecordings({"Meeting with Anna"}))[0];
    screen->setItem(item);
    nav->pushViewController(screen, false);
    auto editor = Editor::createTextInstance();
    auto& text = static_cast<EditorToText&>(*editor);
    std::vector<std::shared_ptr<TextItem>> entries;
    const std::pair<double, const char*> samples[] = {
        {4.2, "Thanks for coming in today. Let us start with the schedule for the next two weeks."},
        {11.8, "The recording sessions move to Thursday, and the mix is due on the twentieth."},
        {19.5, "Anna will send the notes tonight."}};
    for (const auto& [time, words] : samples) {
      auto entry = std::make_shared<TextItem>();
      entry->setTime(time);
      entry->setText(words);
      entries.push_back(entry);
    }
    screen->itemsDidChange(text, entries);
    screen->didFinish(text, "Meeting with Anna.m4a");
    return nav;
  }
  if (name != "mix" && name != "merge") return nullptr;
  nav->pushViewController(std::make_shared<UIViewController>(), false);
  std::weak_ptr<UINavigationController> weak = nav;
  dispatch_async_main([weak, name] {
    auto n = weak.lock();
    if (!n) return;
    static auto items = sampleRecordings({"Interview with Anna", "Street noise", "Piano intro"});
    std::shared_ptr<UIViewController> popover;
    if (name == "mix") {
      auto mix = MixViewController::init();
      mix->setItems(items);
      popover = mix;
    } else {
      auto merge = MergeViewController::init();
      merge->setItems(items);
      popover = merge;
    }
    auto bar = n->navigationBar();
    popover->popoverPresentationController()->setSourceView(bar);
    popover->popoverPresentationController()->setSourceRect(bar->bounds());
    n->presentViewController(popover, false);
  });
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

// The screens drawn alone, by their --screen name; null for a name that is none of them.
std::shared_ptr<UIViewController> namedScreen(const SnapshotOptions& options) {
  if (options.screen == "sample") return SampleScreen::make(options.width);
  if (options.screen == "calendar") return calendarScreen();
  if (options.screen == "moments" || options.screen == "trash") return listScreen(options.screen);
  if (options.screen == "speed") return speedScreen(options.width, options.height);
  if (options.screen == "controls") return controlsScreen(options.width);
  if (options.screen == "reminders") return ListScreens::reminders(options.theme);
  if (options.screen == "playlist") return ListScreens::playlist(options.theme);
  if (options.screen == "trash-edit") return ListScreens::trashEditing(options.theme);
  if (options.screen == "share") return ListScreens::shareSheet(options.theme);
  if (options.screen == "move") return ListScreens::moveChooser(options.theme);
  return settingsScreen(options.screen);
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
  std::shared_ptr<AppDelegate> delegate;
  std::shared_ptr<UIWindow> window;
  std::optional<HomeFixture> homeFixture;
  if (options.screen == "moments" || options.screen == "trash") homeFixture.emplace(options.screen == "trash");
  if (options.screen == "home" || options.screen == "lock" || options.screen == "done") {
    // The application as it starts over a library of sample recordings, past the first-run chooser;
    // "lock": with a passcode set, so it starts at its prompt; "done": with the notice of a finished
    // conversion over it.
    homeFixture.emplace();
    NSUserDefaults::standardUserDefaults().registerDefaults({{"ThemeDidPrompt", PlistValue(true)}});
    if (options.screen == "lock") Settings::shared().setPassword("1234");
  }
  // After the fixture: its data home has settings of its own.
  if (!options.theme.empty()) NSUserDefaults::standardUserDefaults().registerDefaults({{"Theme", PlistValue(options.theme)}});
  // "record" and "recording": the main screen with the recording panel, idle or in a take on the
  // virtual microphone (a steady tone, so the level bar shows). "recording-video": the take with
  // the video named by $MURMELIO_SNAPSHOT_MEDIA playing on the mask.
  const bool videoTake = options.screen == "recording-video";
  const bool recordPanel = options.screen == "record" || options.screen == "recording" || videoTake;
  const char* videoMedia = std::getenv("MURMELIO_SNAPSHOT_MEDIA");
  if (videoTake && !videoMedia) {
    std::fprintf(stderr, "murmelio: --screen recording-video needs MURMELIO_SNAPSHOT_MEDIA\n");
    return 1;
  }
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
  if (options.screen.empty() || options.screen == "home" || options.screen == "lock" || options.screen == "done" ||
      recordPanel || playScreen) {
    // The application as it starts: the screen the user sees once the library is loaded (or the lock).
    delegate = std::make_shared<AppDelegate>();
    UIApplication::shared().setDelegate(delegate);
    UIApplication::shared().launch();
    window = delegate->window();
  } else {
    window = UIWindow::create(CGRectMake(0, 0, options.width, options.height));
    auto root = namedScreen(options);
    if (!root) root = editScreen(options.screen);
    if (!root) {
      std::fprintf(stderr, "murmelio: no screen named %s\n", options.screen.c_str());
      return 1;
    }
    // The application's window takes the theme's tint (AppDelegate); every screen drawn alone gets it too,
    // so what follows the window's tint (section indexes, plain buttons) shows the theme's colour.
    window->setTintColor(UIAppearance::shared().tintColor());
    window->setRootViewController(root);
    window->makeKeyAndVisible();
  }
  auto& loop = RunLoop::main();
  if (delegate && options.screen != "lock") loop.runUntil([&delegate] { return delegate->didLoad(); }, 10);
  loop.runUntilIdle();
  if (playScreen) {
    PlayScreen::show(options.screen);
    loop.runUntilIdle();
  }
  if (options.screen == "recording" || videoTake) {
    auto panel = ControllerFactory::recordViewController();
    if (videoTake) {
      auto mask = ControllerFactory::maskViewController();
      mask->mixWithUrl(videoMedia);
      if (!mask->playMix()) return 1;
    }
    panel->startRecord();
    loop.runUntilIdle();
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1300);
    loop.runUntil([until] { return std::chrono::steady_clock::now() >= until; }, 3);
    panel->tagAction();
    ProgressHUD::hideHUDForView(ControllerFactory::rootViewController()->view(), false);
    loop.runUntilIdle();
  }
  if (options.screen == "done") {
    // A conversion of the newest loose recording, pictured while its success mark shows.
    RecordItem::Ptr item;
    if (auto root = RecordsManager::shared().localRoot())
      for (const auto& child : root->children())
        if (!child->isFolder()) item = child;
    auto adapter = EditorAdapter::shared();
    if (!item) return 1;
    adapter->executeWithEditor(Editor::createInstanceWithFormat("WAV"), EditorJobTypeConvert, {item});
    loop.runUntil([&adapter] { return adapter->lastMark() == EditorJobMark::Success || !adapter->isRunning(); }, 30);
    loop.runUntilIdle();
  }
  if (options.after > 0) {
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(options.after);
    loop.runUntil([until] { return std::chrono::steady_clock::now() >= until; }, options.after + 1);
  }
  loop.runUntilIdle();
  // The rows' durations are read off the main thread: the picture waits for them.
  DurationReader::shared().waitUntilIdle();
  loop.runUntilIdle();
  const bool written = ViewRenderer::writeSnapshot(*window, options.path, options.scale);
  if (options.screen == "recording" || videoTake) {
    ControllerFactory::recordViewController()->stopRecord();
    loop.runUntilIdle();
  }
  if (!written) return 1;
  std::printf("murmelio: wrote %s (%.0f x %.0f points)\n", options.path.c_str(), options.width, options.height);
  return 0;
}
