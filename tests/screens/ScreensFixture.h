#pragma once
// The screens' tests run in a launched application (window, root screens, library in a fresh
// home): tone recordings whose frequency tells them apart in a result, a reader of results
// through the media layer's decoder, and a runner that waits for the edit job's overlay to go.
#include <filesystem>
#include <string>
#include <vector>

#include "audio/EditorAdapter.h"
#include "library/Settings.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/RunLoop.h"
#include "platform/render/InterfaceImages.h"
#include "platform/uikit/UIMenuController.h"
#include "shell/ControllerFactory.h"
#include "shell/RootViewController.h"
#include "library/RecordItem.h"
#include "tests/shell/ShellFixture.h"
#include "tests/support/ToneAnalysis.h"

namespace screenstest {

struct Tone {
  double seconds, frequency, amplitude = 0.5;
};
// A 16-bit mono WAV at 8 kHz of consecutive tones.
std::string toneWav(const std::vector<Tone>& tones);

// Reading the tones back.
using testsupport::Decoded;
using testsupport::decode;
using testsupport::levelOf;
using testsupport::toneIn;

}  // namespace screenstest

class ScreensTest : public ShellTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Launches to the root screen and closes the first-run theme chooser over it.
  void launchToLibrary();
  // The application launched with its library loaded and nothing presented.
  void launchApp() { launchToLibrary(); }
  // A recording of `tones` filed in the device root under `name`.
  RecordItem::Ptr recording(const std::string& name, const std::vector<screenstest::Tone>& tones);
  // Waits until the runner's job has ended and its overlay is gone.
  void runJob();
  // The files of the device root, sorted.
  std::vector<std::string> documents() const;
  std::filesystem::path documentsPath() const;
};
