/*
 * Supplies the shared defaults of the content protocol: the local root as the folder, and the
 * recording panel shown or hidden once a screen appears.
 */
#include "browser/ContentViewProtocol.h"

#include "library/RecordsManager.h"
#include "shell/ControllerFactory.h"
#include "shell/MainViewController.h"

RecordItem::Ptr ContentViewProtocol::parentItem() { return RecordsManager::shared().localRoot(); }

void ContentViewProtocol::didShowViewController(bool animated) {
  auto main = ControllerFactory::mainViewController();
  if (!main) return;
  if (canRecording())
    main->showBottomView(animated);
  else
    main->hideBottomView(animated);
}
