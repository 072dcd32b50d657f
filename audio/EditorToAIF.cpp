/*
 * A reminder sound whose end is not after its start ends at 29 s.
 */
#include "audio/EditorToAIF.h"

double EditorToAIF::endTime() const {
  const double inherited = Editor::endTime();
  if (inherited > startTime_) return inherited;
  return isReminder_ ? 29.0 : inherited;
}
