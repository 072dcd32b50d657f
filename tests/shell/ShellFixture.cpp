/*
 * Gives each shell test a fresh application. SetUp resets the shared singletons and describes a
 * phone. launch() builds an AppDelegate whose loader blocks on a shared gate until openGate() sets
 * it. TearDown opens that gate, waits for any load that started to finish, shuts the delegate down
 * and resets the singletons again.
 */
#include "tests/shell/ShellFixture.h"

#include "library/RecordsManager.h"
#include "library/Settings.h"
#include "platform/services/CSSearchableIndex.h"
#include "platform/services/LocalNotificationCenter.h"
#include "platform/uikit/UIDevice.h"
#include "platform/uikit/UIKeyboard.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UITraitCollection.h"
#include "platform/uikit/WindowRaiser.h"
#include "shell/ControllerFactory.h"
#include "shell/WatchAdapter.h"
#include "tests/support/AnimationsInFlight.h"
#include "tests/support/TestSupport.h"

void ShellTest::SetUp() {
  gate_ = std::make_shared<Gate>();  // closed (a table of cases runs SetUp again)
  RecordsManager::shared().resetForTesting();
  Settings::resetForTesting();
  Settings::setPasscodeHashCostForTesting(true);  // passcodes are set and checked many times over
  UIApplication::shared().resetForTesting();
  ControllerFactory::resetForTesting();
  WatchAdapter::shared()->resetForTesting();
  LocalNotificationCenter::shared().start();
  WindowRaiser::resetForTesting();
  UIKeyboard::resetForTesting();
  // With the default height of 844 this gives a 390 by 844 screen; 390 is below 768, so the idiom
  // is Phone and the size class Compact.
  describeDevice(390);
}

void ShellTest::TearDown() {
  // Opened first so that a loader still blocked on the gate can go on; otherwise the wait below
  // would never see isLoaded().
  openGate();
  if (delegate_) {
    // Let the load end before the data home goes.
    testsupport::runMainUntil([this] { return delegate_->loadsStarted() > 0 && delegate_->isLoaded(); });
    delegate_->shutdown();
  }
  RunLoop::main().runUntilIdle();
  testsupport::endAnimationsInFlight();
  UIApplication::shared().resetForTesting();
  ControllerFactory::resetForTesting();
  CSSearchableIndex::defaultSearchableIndex().allIdentifiers();
  RecordsManager::shared().resetForTesting();
  delegate_.reset();
}

void ShellTest::describeDevice(double width, double height) {
  // One 768-point threshold picks both values: 1024 wide gives Pad and Regular, 390 gives Phone
  // and Compact.
  UIDevice::currentDevice().setUserInterfaceIdiom(width >= 768 ? UIUserInterfaceIdiom::Pad : UIUserInterfaceIdiom::Phone);
  UIScreen::mainScreen().setBounds(CGRectMake(0, 0, width, height));
  UITraitCollection::current().horizontalSizeClass =
      width >= 768 ? UIUserInterfaceSizeClass::Regular : UIUserInterfaceSizeClass::Compact;
}

std::shared_ptr<AppDelegate> ShellTest::launch(bool gateOpen) {
  if (gateOpen) openGate();
  delegate_ = std::make_shared<AppDelegate>();
  // The loader holds its own copy of the pointer, so it keeps this Gate alive even after a later
  // SetUp replaces gate_.
  auto gate = gate_;
  delegate_->setLoader([gate] {
    {
      std::unique_lock lock(gate->mutex);
      // The predicate form also returns at once when openGate() has already run before the wait
      // begins.
      gate->opened.wait(lock, [&] { return gate->open; });
    }
    RecordsManager::shared().loadRecords();
  });
  UIApplication::shared().setDelegate(delegate_);
  UIApplication::shared().launch();
  return delegate_;
}

void ShellTest::openGate() {
  {
    std::lock_guard lock(gate_->mutex);
    gate_->open = true;
  }
  // Notified after the lock is released; notify_all wakes every loader waiting on this gate.
  gate_->opened.notify_all();
}

std::shared_ptr<AppDelegate> ShellTest::launchToRoot() {
  auto d = launch(true);
  // Waits for the load to finish, then drains the work it queued so that the root is in place.
  testsupport::runMainUntil([d] { return d->didLoad(); });
  RunLoop::main().runUntilIdle();
  return d;
}
