// The repair of unfinished takes as a walk of its own (the launch load folds the same check into
// its listing: see TakeRepairPass).
#include "library/RecordsManager.h"
#include "library/TakeRepairPass.h"

void RecordsManager::repairUnfinishedTakes() {
  TakeRepairPass check(documentRoot(), libraryRoot() + "/RepairCheck");
  check.begin();
  check.walkAll();
  check.finish();
}
