// The desktop's text size over a private session bus: a fake settings portal answers the text-scaling
// factor (through ReadOne, or only the older Read) and announces changes with SettingChanged.
#include <gtest/gtest.h>
#include <systemd/sd-bus.h>

#include <any>
#include <atomic>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/services/DesktopTextScale.h"
#include "platform/uikit/UIApplication.h"
#include "tests/platform/media/PrivateBus.h"
#include "tests/support/BusService.h"
#include "tests/support/Skips.h"

namespace {

// The same path and interface both serve the methods and sign the SettingChanged signals.
constexpr const char* kPath = "/org/freedesktop/portal/desktop";
constexpr const char* kInterface = "org.freedesktop.portal.Settings";

// One announced change, queued until the portal's thread emits it.
struct Setting {
  std::string ns, key;
  double value;
};

// A settings portal on its own connection and thread. `readOne` false: a portal older than version 2.
class FakeSettingsPortal {
 public:
  // `factor` is what reads of the text-scaling key answer; `readOne` picks the vtable.
  FakeSettingsPortal(double factor, bool readOne) : factor_(factor), readOne_(readOne) {}
  ~FakeSettingsPortal() { service_.stop(); }

  bool start(const std::string& address) {
    if (!service_.connect(address) ||
        !service_.serve(kPath, kInterface, readOne_ ? kWithReadOne : kReadOnly, this) ||
        !service_.own("org.freedesktop.portal.Desktop"))
      return false;
    // The callback given to run() receives the portal's bus connection and emits the queued
    // changes from there, so change() never touches the connection from the test thread.
    service_.run([this](sd_bus* bus) {
      std::vector<Setting> pending;
      {
        std::lock_guard lock(mutex_);
        // Swapping under the lock empties the queue, so each change is emitted once, and the emits
        // then run without holding the mutex.
        pending.swap(pending_);
      }
      for (const auto& s : pending)
        sd_bus_emit_signal(bus, kPath, kInterface, "SettingChanged", "ssv", s.ns.c_str(), s.key.c_str(), "d", s.value);
    });
    return true;
  }

  // Announces a changed setting from the portal's thread.
  void change(const std::string& ns, const std::string& key, double value) {
    std::lock_guard lock(mutex_);
    // Only the text-scaling key in its own namespace updates `factor_`, so a later read answers
    // the value just announced; changes to other keys are only announced.
    if (ns == DesktopTextScale::kNamespace && key == DesktopTextScale::kKey) factor_ = value;
    pending_.push_back({ns, key, value});
  }

  // Counts every Read or ReadOne call whose arguments parsed, the NotFound answers included.
  int reads() const { return reads_; }

 private:
  static int answer(sd_bus_message* m, void* data, bool nested) {
    auto* self = static_cast<FakeSettingsPortal*>(data);
    const char* ns = nullptr;
    const char* key = nullptr;
    // Arguments that do not parse get an error reply and are not counted.
    if (sd_bus_message_read(m, "ss", &ns, &key) < 0) return -EINVAL;
    ++self->reads_;
    // Any other namespace or key gets the portal's NotFound error.
    if (std::string(ns) != DesktopTextScale::kNamespace || std::string(key) != DesktopTextScale::kKey)
      return sd_bus_reply_method_errorf(m, "org.freedesktop.portal.Error.NotFound", "Requested setting not found");
    double factor;
    {
      std::lock_guard lock(self->mutex_);
      factor = self->factor_;
    }
    // The older Read wraps the value in a second variant.
    return nested ? sd_bus_reply_method_return(m, "v", "v", "d", factor) : sd_bus_reply_method_return(m, "v", "d", factor);
  }
  static int onReadOne(sd_bus_message* m, void* data, sd_bus_error*) { return answer(m, data, false); }
  static int onRead(sd_bus_message* m, void* data, sd_bus_error*) { return answer(m, data, true); }

  static constexpr sd_bus_vtable kWithReadOne[] = {
      SD_BUS_VTABLE_START(0),
      SD_BUS_METHOD("ReadOne", "ss", "v", onReadOne, SD_BUS_VTABLE_UNPRIVILEGED),
      SD_BUS_METHOD("Read", "ss", "v", onRead, SD_BUS_VTABLE_UNPRIVILEGED),
      SD_BUS_SIGNAL("SettingChanged", "ssv", 0),
      SD_BUS_VTABLE_END,
  };
  // This table has no ReadOne, so a watcher that wants the value must fall back to Read.
  static constexpr sd_bus_vtable kReadOnly[] = {
      SD_BUS_VTABLE_START(0),
      SD_BUS_METHOD("Read", "ss", "v", onRead, SD_BUS_VTABLE_UNPRIVILEGED),
      SD_BUS_SIGNAL("SettingChanged", "ssv", 0),
      SD_BUS_VTABLE_END,
  };

  std::mutex mutex_;
  double factor_;
  bool readOne_;
  std::vector<Setting> pending_;
  // Atomic because it is incremented on the portal's thread and read on the test thread.
  std::atomic<int> reads_{0};
  testsupport::BusService service_;
};

class DesktopTextScaleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string daemon = testbus::findDbusDaemon();
    if (daemon.empty()) SKIP_WITHOUT_SERVICE() << "dbus-daemon is not installed (Debian package dbus)";
    std::string why;
    ASSERT_TRUE(bus.start(daemon, &why)) << why;
    // The reset runs both here and in TearDown, so a category set by one test cannot carry into
    // the next.
    UIApplication::shared().resetForTesting();
    // Records each posted new category, which lets the test check that an unchanged category posts
    // nothing.
    token = NSNotificationCenter::defaultCenter().addObserverForName(
        UIContentSizeCategoryDidChangeNotification, [this](const NSNotification& n) {
          posted.push_back(std::any_cast<std::string>(n.userInfo.at(UIContentSizeCategoryNewValueKey)));
        });
  }
  void TearDown() override {
    if (watcher) watcher->stop();
    token.reset();
    UIApplication::shared().resetForTesting();
  }

  // The watcher as the application wires it: each factor becomes the application's text size.
  void startWatching() {
    watcher = DesktopTextScale::create(
        [this](double factor) {
          factors.push_back(factor);
          UIApplication::shared().setPreferredContentSizeCategory(UIContentSizeCategoryForTextScale(factor));
        },
        bus.address());
    ASSERT_TRUE(watcher->start());
  }
  bool waitForFactors(size_t count) {
    // Spins the main run loop until `count` factors have arrived; returns false if that takes more
    // than 10 s.
    return RunLoop::main().runUntil([&] { return factors.size() >= count; }, 10);
  }

  testbus::PrivateBus bus;
  std::shared_ptr<DesktopTextScale> watcher;
  std::vector<double> factors;
  std::vector<std::string> posted;
  std::shared_ptr<NSNotificationCenter::Token> token;
};

TEST_F(DesktopTextScaleTest, TheDesktopsTextSizeIsReadAtStartAndFollowedWhenItChanges) {
  FakeSettingsPortal portal(1.25, true);
  ASSERT_TRUE(portal.start(bus.address()));
  startWatching();
  ASSERT_TRUE(waitForFactors(1));
  // A factor of 1.25 maps to XXL.
  EXPECT_EQ(UIApplication::shared().preferredContentSizeCategory(), "UICTContentSizeCategoryXXL");
  // Other settings pass by; the text size's change is taken, and the same category again posts nothing.
  portal.change("org.gnome.desktop.interface", "cursor-size", 48);
  portal.change("org.gnome.desktop.a11y", DesktopTextScale::kKey, 2.0);
  portal.change(DesktopTextScale::kNamespace, DesktopTextScale::kKey, 1.0);
  portal.change(DesktopTextScale::kNamespace, DesktopTextScale::kKey, 1.01);
  ASSERT_TRUE(waitForFactors(3));
  EXPECT_EQ(factors, (std::vector<double>{1.25, 1.0, 1.01}));
  EXPECT_EQ(posted, (std::vector<std::string>{"UICTContentSizeCategoryXXL", UIContentSizeCategoryLarge}));
  // Changes arrive by signal, so the portal is read just once, at start.
  EXPECT_EQ(portal.reads(), 1);
}

TEST_F(DesktopTextScaleTest, AnOlderPortalIsAskedThroughRead) {
  // No ReadOne here; 1.5 maps to XXXL.
  FakeSettingsPortal portal(1.5, false);
  ASSERT_TRUE(portal.start(bus.address()));
  startWatching();
  ASSERT_TRUE(waitForFactors(1));
  EXPECT_EQ(factors, std::vector<double>{1.5});
  EXPECT_EQ(posted, std::vector<std::string>{"UICTContentSizeCategoryXXXL"});
  EXPECT_EQ(portal.reads(), 1);
}

TEST_F(DesktopTextScaleTest, WithoutThePortalTheDefaultStaysUntilOneAnnouncesAChange) {
  startWatching();
  // A portal that comes later is heard from its first change on. (The start's read may reach it
  // too when it comes quickly, so it answers the value it then announces.)
  FakeSettingsPortal portal(0.9, true);
  ASSERT_TRUE(portal.start(bus.address()));
  // The portal also answers 0.9 to reads, so whether the start's read or this signal reaches the
  // watcher first, the factor is 0.9.
  portal.change(DesktopTextScale::kNamespace, DesktopTextScale::kKey, 0.9);
  ASSERT_TRUE(waitForFactors(1));
  // Either one or two 0.9 values may arrive, so each value is checked rather than their count.
  for (double f : factors) EXPECT_EQ(f, 0.9);
  EXPECT_EQ(posted, std::vector<std::string>{"UICTContentSizeCategoryS"});
}

// The bus socket does not exist, so start() fails and the callback must never run.
TEST(DesktopTextScaleBus, WithoutASessionBusStartFails) {
  auto watcher = DesktopTextScale::create([](double) { ADD_FAILURE() << "no value without a bus"; },
                                          "unix:path=/nonexistent/murmelio-test-bus");
  EXPECT_FALSE(watcher->start());
  EXPECT_FALSE(watcher->isWatching());
}

}  // namespace
