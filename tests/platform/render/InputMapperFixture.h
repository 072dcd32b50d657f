#pragma once
// A window for tests of the window's input: a 400 × 600 window showing a plain root controller,
// an input mapper on it and pointer gestures driven on the virtual clock; the tests add their
// views to the root's view.
#include <gtest/gtest.h>

#include <memory>

#include "platform/foundation/RunLoop.h"
#include "platform/render/InputMapper.h"
#include "platform/uikit/UIResponder.h"
#include "platform/uikit/UIViewController.h"
#include "platform/uikit/UIWindow.h"

namespace testsupport {

class InputMapperWindowTest : public testing::Test {
 protected:
  void SetUp() override {
    UIWindow::resetForTesting();
    window = std::make_shared<UIWindow>(CGRect{{0, 0}, {400, 600}});
    root = std::make_shared<UIViewController>();
    window->setRootViewController(root);
    root->view()->setFrame(window->bounds());
    mapper = std::make_unique<InputMapper>(window);
  }
  void TearDown() override {
    if (auto* r = UIResponder::currentFirstResponder()) r->resignFirstResponder();
    mapper.reset();
    UIWindow::resetForTesting();
  }
  std::shared_ptr<UIView> content() { return root->view(); }
  void click(CGPoint p) {
    mapper->pointerDown(InputMapper::Button::Left, p);
    mapper->pointerUp(InputMapper::Button::Left, p);
  }
  // A drag from `from` to `to` in `steps` moves, `stepSeconds` apart on the virtual clock.
  void drag(CGPoint from, CGPoint to, int steps, double stepSeconds = 0.02, bool release = true) {
    mapper->pointerDown(InputMapper::Button::Left, from);
    for (int i = 1; i <= steps; ++i) {
      RunLoop::main().advance(stepSeconds);
      mapper->pointerMoved({from.x + (to.x - from.x) * i / steps, from.y + (to.y - from.y) * i / steps});
    }
    if (release) mapper->pointerUp(InputMapper::Button::Left, to);
  }

  std::shared_ptr<UIWindow> window;
  std::shared_ptr<UIViewController> root;
  std::unique_ptr<InputMapper> mapper;
};

}  // namespace testsupport
