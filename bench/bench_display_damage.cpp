// Memory of the redraw reports while nothing draws (the headless host, a window that is not shown):
// a level bar in a window that is never drawn takes 1,000,000 level changes; the figure is the
// growth of the resident set (VmRSS) over them, in MiB, next to the growth over the first 1,000.
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "platform/uikit/DisplayDamage.h"
#include "platform/uikit/UIProgressView.h"
#include "platform/uikit/UIWindow.h"

namespace {

double residentMiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  return 0;
}

}  // namespace

int main() {
  auto window = std::make_shared<UIWindow>(CGRectMake(0, 0, 390, 844));
  auto level = UIProgressView::create();
  level->setFrame(CGRectMake(20, 400, 350, 4));
  window->addSubview(level);
  DisplayDamage::take();
  const double start = residentMiB();
  double afterFirst = start;
  for (int i = 0; i < 1000000; ++i) {
    level->setProgress(float(i % 100) / 100.0f);
    if (i == 999) afterFirst = residentMiB();
  }
  const double end = residentMiB();
  std::printf("level changes without drawing: +%.1f MiB after 1,000, +%.1f MiB after 1,000,000\n",
              afterFirst - start, end - start);
  return 0;
}
