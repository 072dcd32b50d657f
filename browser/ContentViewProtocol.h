#pragma once
// What every content screen of the library answers: the lists (folder, reminders, playlist, trash,
// moments) and the calendar. The library home embeds one of them, files new items into the folder
// of the topmost one that accepts insertions and tells that screen about the new row; the main
// container tells a screen when it has been shown and asks the screens to refresh their play state.
//
// The members have the answers both base classes give (ContentViewController and the list
// template): a screen overrides only what differs.
//
// Main thread only.
#include <cstddef>

#include "library/RecordItem.h"

class ContentViewProtocol {
 public:
  virtual ~ContentViewProtocol() = default;

  // New items may be filed into parentItem() and this screen is told about them.
  virtual bool canInsert() const { return false; }
  // The recording panel shows under this screen.
  virtual bool canRecording() const { return false; }
  // The folder the screen shows; new items go there. The local root unless a screen says otherwise.
  virtual RecordItem::Ptr parentItem();
  virtual void setParentItem(const RecordItem::Ptr& /*item*/) {}
  // `item` has just been added to parentItem() at `index` of the folder's children (display order):
  // the screen adds its row and selects it when `selected`.
  virtual void insertItem(const RecordItem::Ptr& /*item*/, size_t /*index*/, bool /*selected*/) {}
  // The screen has just been shown in the main navigation: shows the bottom area (the recording
  // panel) when canRecording(), hides it otherwise.
  virtual void didShowViewController(bool animated);
  // Screens that show rows refresh the play or pause state of their visible rows; others ignore it.
  virtual void updatePlayingStatus() {}
};
