#pragma once
// The music-library chooser as a screen model: presented like any screen; the picked items are
// supplied by the window host or a test (pickMediaItems / cancel). Either answer reaches the
// delegate at once, while the picker is still shown: the delegate dismisses it, as with the system
// picker.
//
// Main thread only.
#include <functional>
#include <memory>
#include <string>

#include "platform/uikit/MPMediaItem.h"
#include "platform/uikit/UIViewController.h"

class MPMediaPickerController;

enum MPMediaType : unsigned { MPMediaTypeMusic = 1 << 0, MPMediaTypePodcast = 1 << 1, MPMediaTypeAnyAudio = 0xFF };

class MPMediaPickerControllerDelegate {
 public:
  virtual ~MPMediaPickerControllerDelegate() = default;
  virtual void didPickMediaItems(MPMediaPickerController& /*mediaPicker*/, const MPMediaItemCollection& /*collection*/) {}
  virtual void mediaPickerDidCancel(MPMediaPickerController& /*mediaPicker*/) {}
};

class MPMediaPickerController : public UIViewController {
 public:
  explicit MPMediaPickerController(unsigned mediaTypes = MPMediaTypeAnyAudio) : mediaTypes_(mediaTypes) {}

  unsigned mediaTypes() const { return mediaTypes_; }
  bool allowsPickingMultipleItems() const { return multiple_; }
  void setAllowsPickingMultipleItems(bool allows) { multiple_ = allows; }
  bool showsCloudItems() const { return showsCloudItems_; }
  void setShowsCloudItems(bool shows) { showsCloudItems_ = shows; }
  const std::string& prompt() const { return prompt_; }
  void setPrompt(const std::string& prompt) { prompt_ = prompt; }
  std::shared_ptr<MPMediaPickerControllerDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<MPMediaPickerControllerDelegate> delegate) { delegate_ = std::move(delegate); }

  // What the application runs when a picker has appeared: it shows its list of the music
  // collection and answers through pickMediaItems or cancel. None by default (tests answer).
  using Chooser = std::function<void(const std::shared_ptr<MPMediaPickerController>& picker)>;
  static void setChooser(Chooser chooser);
  // Runs the installed chooser once, the first time the picker appears.
  void viewDidAppear(bool animated) override;

  // The user's answer; false when the picker is not shown. Without multiple picking only the
  // first item is handed on.
  bool pickMediaItems(std::vector<std::shared_ptr<MPMediaItem>> items);
  bool cancel();

 private:
  unsigned mediaTypes_;
  bool multiple_ = false;
  bool showsCloudItems_ = true;
  std::string prompt_;
  std::weak_ptr<MPMediaPickerControllerDelegate> delegate_;
  bool chooserRan_ = false;
};
