#include "app/SnapshotHost.h"

#include <chrono>
#include <cstdio>

#include "platform/foundation/NSLog.h"
#include "platform/foundation/RunLoop.h"
#include "platform/render/ViewRenderer.h"
#include "platform/uikit/UIDevice.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIWindow.h"
#include "shell/AppDelegate.h"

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

int SnapshotHost::run(const SnapshotOptions& options) {
  ViewRenderer::installDesktopServices();
  UIScreen::mainScreen().setBounds(CGRectMake(0, 0, options.width, options.height));
  UIScreen::mainScreen().setScale(options.scale);
  UIDevice::currentDevice().setUserInterfaceIdiom(options.width >= 768 ? UIUserInterfaceIdiom::Pad
                                                                        : UIUserInterfaceIdiom::Phone);
  UITraitCollection::current().horizontalSizeClass =
      options.width >= 768 ? UIUserInterfaceSizeClass::Regular : UIUserInterfaceSizeClass::Compact;
  auto delegate = std::make_shared<AppDelegate>();
  UIApplication::shared().setDelegate(delegate);
  UIApplication::shared().launch();
  auto window = delegate->window();
  auto& loop = RunLoop::main();
  // The screen the user sees once the library is loaded (or the lock, with a passcode).
  loop.runUntil([&delegate] { return delegate->didLoad(); }, 10);
  loop.runUntilIdle();
  if (options.after > 0) {
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(options.after);
    loop.runUntil([until] { return std::chrono::steady_clock::now() >= until; }, options.after + 1);
  }
  loop.runUntilIdle();
  if (!ViewRenderer::writeSnapshot(*window, options.path, options.scale)) return 1;
  std::printf("murmelio: wrote %s (%.0f x %.0f points)\n", options.path.c_str(), options.width, options.height);
  return 0;
}
