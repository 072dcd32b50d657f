/*
 * Builds the input chooser sheet from the shared audio session after setting it up for recording,
 * with one action per available input plus a Cancel action; every action holds the sheet weakly
 * and reports back through tellDelegate. A Bluetooth request instead makes the first hands-free
 * input it finds preferred at once and returns no sheet.
 */
#include "screens/SoundInputsViewController.h"

#include "library/AVAudioSessionOptions.h"
#include "library/StringEqualBugFixes.h"
#include "platform/foundation/NSLocalizedString.h"
#include "platform/foundation/NSLog.h"
#include "platform/media/AVAudioSession.h"

namespace {
// A failed switch is only logged; the chooser still reports a choice to its delegate.
void makePreferred(AVAudioSession& session, const AVAudioSessionPort& input) {
  std::string error;
  if (!session.setPreferredInput(input, &error)) NSLog("%@", error);
}
}  // namespace

void SoundInputsViewController::tellDelegate(bool cancelled) {
  if (auto d = delegate_.lock()) d->didFinish(*this, cancelled);
}

std::shared_ptr<SoundInputsViewController> SoundInputsViewController::sheet(bool bluetooth) {
  auto& session = AVAudioSession::sharedInstance();
  activeRecordSession(session, bluetooth);
  const auto inputs = session.availableInputs();
  auto route = session.currentRoute();
  // Only the route's first input counts as the one in use; with no route or no route inputs, no
  // input is marked.
  AVAudioSessionPort current = route && !route->inputs().empty() ? route->inputs().front() : nullptr;
  const std::string currentName = current ? current->portName() : std::string();

  auto sheet = std::make_shared<SoundInputsViewController>(NSLocalizedString("SelectInputDevice"), "");
  std::weak_ptr<SoundInputsViewController> weak = sheet;
  bool handsFree = false;
  for (const auto& input : inputs) {
    if (!bluetooth) {
      // The input in use gets the destructive style and every other input the default one.
      const bool inUse = current && fixedIsEqualToString(input->UID(), current->UID());
      sheet->addAction(UIAlertAction::actionWithTitle(
          input->portName(), inUse ? UIAlertActionStyle::Destructive : UIAlertActionStyle::Default,
          [weak, input](UIAlertAction&) {
            makePreferred(AVAudioSession::sharedInstance(), input);
            if (auto s = weak.lock()) s->tellDelegate(false);
          }));
    } else if (input->portType() == AVAudioSessionPortBluetoothHFP) {
      NSLog("%@", currentName);
      makePreferred(session, input);
      auto now = session.currentRoute();
      NSLog("%@", now && !now->inputs().empty() ? now->inputs().front()->portName() : std::string());
      handsFree = true;
      break;
    }
  }
  if (handsFree) return nullptr;
  if (bluetooth) {
    sheet->setTitle(NSLocalizedString("BluetoothInputNotAvailable"));
    sheet->setMessage(NSLocalizedString("TheDeviceIsNotConnected"));
  }
  sheet->addAction(UIAlertAction::actionWithTitle(NSLocalizedString("Cancel"), UIAlertActionStyle::Cancel,
                                                  [weak](UIAlertAction&) {
                                                    if (auto s = weak.lock()) s->tellDelegate(true);
                                                  }));
  // This runs after the sheet is built. A normal take with one input or none starts without
  // asking. A Bluetooth take reaches this point only when no hands-free input was found.
  if (!bluetooth && inputs.size() < 2) return nullptr;
  return sheet;
}
