// An idle window: CPU time used and frames drawn over 10 s while nothing changes (the goal is no
// frame at all and next to no CPU), then 10 s with a focused text field whose caret blinks (the
// goal: two small frames a second, each drawing only the caret, and next to no CPU). The idle
// window is the anchor of the focused one: the ratio is printed. Opens a real window: on the
// desktop when one is there, else on a private Xvfb.
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/foundation/RunLoop.h"
#include "platform/render/WindowHost.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIScrollView.h"
#include "platform/uikit/UITextField.h"
#include "platform/uikit/UIViewController.h"
#include "platform/uikit/UIWindow.h"
#include "tests/support/XvfbServer.h"

namespace {
double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
}

std::shared_ptr<UITextField> gField;

// A screen with some of everything: a scrolling list of labels and buttons, and a text field.
std::shared_ptr<UIViewController> sampleScreen() {
  auto controller = std::make_shared<UIViewController>();
  auto view = controller->view();
  view->setBackgroundColor(UIColor::whiteColor());
  auto scroll = std::make_shared<UIScrollView>(CGRect{{0, 0}, WindowHost::kDefaultSize});
  scroll->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
  scroll->setContentSize({WindowHost::kDefaultSize.width, 44 * 200});
  for (int i = 0; i < 200; ++i) {
    auto label = std::make_shared<UILabel>(CGRect{{16, 44.0 * i}, {600, 44}});
    label->setText("Recording " + std::to_string(i + 1));
    scroll->addSubview(label);
    auto button = UIButton::buttonWithType(UIButtonTypeSystem);
    button->setTitle("Play", UIControlStateNormal);
    button->setFrame({{700, 44.0 * i + 6}, {80, 32}});
    scroll->addSubview(button);
  }
  view->addSubview(scroll);
  gField = UITextField::create({{820, 20}, {300, 36}});
  gField->setBorderStyle(UITextBorderStyle::RoundedRect);
  gField->setText("Interview");
  view->addSubview(gField);
  return controller;
}
}  // namespace

int main() {
  RunLoop& loop = RunLoop::main();
  std::unique_ptr<testsupport::XvfbServer> server;
  if (!WindowHost::displayAvailable()) {
    server = std::make_unique<testsupport::XvfbServer>();
    if (server->display().empty()) {
      std::fprintf(stderr, "bench_window_idle: no display and Xvfb could not start\n");
      return 1;
    }
    setenv("DISPLAY", server->display().c_str(), 1);
  }
  WindowHost host("Murmelio", WindowHost::kDefaultSize);
  std::string error;
  if (!host.open(&error)) {
    std::fprintf(stderr, "bench_window_idle: could not open the window: %s\n", error.c_str());
    return 1;
  }
  auto window = UIWindow::create();
  window->setRootViewController(sampleScreen());
  window->makeKeyAndVisible();
  host.setWindow(window);
  UIApplication::shared().launch();

  // The first frames (showing, exposure) are not idleness: measuring starts after a second.
  constexpr double kSettle = 1, kIdle = 10;
  double cpuAtStart = 0;
  unsigned long framesAtStart = 0;
  loop.schedule(kSettle, 0, [&] {
    cpuAtStart = cpuSeconds();
    framesAtStart = host.redrawCount();
  });
  double idleCpu = 0;
  unsigned long idleFrames = 0;
  loop.schedule(kSettle + kIdle, 0, [&] {
    idleCpu = cpuSeconds() - cpuAtStart;
    idleFrames = host.redrawCount() - framesAtStart;
    gField->becomeFirstResponder();
  });
  // The field's first frames (focus, the caret shown) are not the blink.
  double focusedAtStart = 0;
  loop.schedule(kSettle * 2 + kIdle, 0, [&] {
    focusedAtStart = cpuSeconds();
    framesAtStart = host.redrawCount();
  });
  loop.schedule(kSettle * 2 + kIdle * 2, 0, [&] { loop.stop(); });
  host.run();
  double focusedCpu = cpuSeconds() - focusedAtStart;
  unsigned long focusedFrames = host.redrawCount() - framesAtStart;
  CGRect last = host.lastDrawnArea();
  std::printf("idle window %.0f × %.0f points over %.0f s: CPU %.1f ms (%.3f %% of one core), frames drawn %lu\n",
              host.windowSize().width, host.windowSize().height, kIdle, idleCpu * 1000, idleCpu / kIdle * 100, idleFrames);
  std::printf("focused text field over %.0f s: CPU %.1f ms (%.3f %% of one core), frames drawn %lu (%.1f a second), "
              "the last frame drew %.0f × %.0f points\n",
              kIdle, focusedCpu * 1000, focusedCpu / kIdle * 100, focusedFrames, focusedFrames / kIdle,
              last.size.width, last.size.height);
  std::printf("ratio focused / idle CPU: %.2f\n", idleCpu > 0 ? focusedCpu / idleCpu : 0.0);
  host.setWindow(nullptr);
  gField.reset();
  return 0;
}
