#pragma once
// The horizontal slider of the playback panel and of the speed chooser: a slider with a value
// bubble that rises above the thumb while it is dragged, two buttons over the end images (A-B
// repeat on the left; marker or split on the right), one small image per marker and per split
// marker along the track, and an edit menu on those images ("Name", "Play", "Delete"; "Delete" for
// a split marker) with a rename alert. The bubble text, playing at a marker, writing changed
// markers and the end buttons' meaning are the data source's and the delegate's.
//
// The marker lists are the caller's own (shared, not copied): renaming and deleting change them in
// place before the delegate is told. A caller that changes a list itself hands it in again
// (setMarkers / setSplitMarkers) so the images follow.
//
// Marker images are laid out again when this slider's width changes (each slider keeps its own
// last width, so two sliders of different widths never misplace each other's markers), not on
// value changes. A menu acts on the marker it was opened for: when the lists changed in between
// and that marker is gone, the menu's action does nothing.
//
// Main thread only.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "library/MarkerItem.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSNumberFormatter.h"
#include "platform/uikit/UIAlertAction.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UISlider.h"
#include "platform/uikit/UITextField.h"
#include "screens/MarkerImageView.h"
#include "screens/MarkerScrubberDataSource.h"
#include "screens/MarkerScrubberDelegate.h"
#include "screens/ScrubberBubble.h"

// A marker list shared between the slider and its owner.
using MarkerList = std::shared_ptr<std::vector<MarkerItem>>;

class MarkerScrubber : public UISlider, public ScrubberBubbleDelegate {
 public:
  // Use create(): set-up hands out weak references to the slider.
  explicit MarkerScrubber(CGRect frame = CGRectZero) : UISlider(frame) {}
  static std::shared_ptr<MarkerScrubber> create(CGRect frame = CGRectZero);

  // --- Markers ---
  const MarkerList& markers() const { return markers_; }
  void setMarkers(MarkerList markers);
  const MarkerList& splitMarkers() const { return splitMarkers_; }
  void setSplitMarkers(MarkerList markers);
  const std::vector<std::shared_ptr<MarkerImageView>>& markerImageViews() const { return markerImageViews_; }
  const std::vector<std::shared_ptr<MarkerImageView>>& splitMarkerImageViews() const { return splitMarkerImageViews_; }
  int64_t currentIndex() const { return currentIndex_; }

  // --- End buttons ---
  bool isShowAbRepeatButton() const { return isShowAbRepeatButton_; }
  void setIsShowAbRepeatButton(bool show);
  bool isShowMarkersButton() const { return isShowMarkersButton_; }
  void setIsShowMarkersButton(bool show);
  bool isShowSplitButton() const { return isShowSplitButton_; }
  void setIsShowSplitButton(bool show);
  const std::shared_ptr<UIButton>& minButton() const { return minButton_; }
  const std::shared_ptr<UIButton>& maxButton() const { return maxButton_; }

  // --- Bubble ---
  const std::shared_ptr<ScrubberBubble>& popUpView() const { return popUpView_; }
  bool popUpViewAlwaysOn() const { return popUpViewAlwaysOn_; }
  void showPopUpViewAnimated(bool animated);
  void hidePopUpViewAnimated(bool animated);
  void setPopUpViewColor(const UIColor& color);
  std::optional<UIColor> popUpViewColor() const;
  void setPopUpViewAnimatedColors(const std::vector<UIColor>& colors);
  // `positions` are slider values (empty: the colours spread evenly).
  void setPopUpViewAnimatedColors(const std::vector<UIColor>& colors, const std::vector<float>& positions);
  const std::vector<UIColor>& popUpViewAnimatedColors() const { return popUpViewAnimatedColors_; }
  double popUpViewCornerRadius() const { return popUpView_->cornerRadius(); }
  void setPopUpViewCornerRadius(double r) { popUpView_->setCornerRadius(r); }
  double popUpViewArrowLength() const { return popUpView_->arrowLength(); }
  void setPopUpViewArrowLength(double l) { popUpView_->setArrowLength(l); }
  double popUpViewWidthPaddingFactor() const { return popUpView_->widthPaddingFactor(); }
  void setPopUpViewWidthPaddingFactor(double f) { popUpView_->setWidthPaddingFactor(f); }
  double popUpViewHeightPaddingFactor() const { return popUpView_->heightPaddingFactor(); }
  void setPopUpViewHeightPaddingFactor(double f) { popUpView_->setHeightPaddingFactor(f); }
  // Whether the bubble lies beside the thumb (on the side with room for it, its arrow pointing at
  // the thumb) instead of above it: for a slider with a heading right above it, which a bubble
  // above the thumb would cover.
  bool popUpViewBesideThumb() const { return popUpView_->arrow() != ScrubberBubble::Arrow::Down; }
  void setPopUpViewBesideThumb(bool beside);
  // Sets both the most and the fewest fraction digits of the formatter.
  void setMaxFractionDigitsDisplayed(unsigned digits);
  // The formatter used when the data source gives no text (shared; the slider keeps using it).
  const std::shared_ptr<NSNumberFormatter>& numberFormatter() const { return numberFormatter_; }
  void setNumberFormatter(std::shared_ptr<NSNumberFormatter> f);
  const UIColor& textColor() const { return textColor_; }
  void setTextColor(const UIColor& c);
  const UIFont& font() const { return font_; }
  void setFont(const UIFont& f);
  bool autoAdjustTrackColor() const { return autoAdjustTrackColor_; }
  void setAutoAdjustTrackColor(bool a);

  std::shared_ptr<MarkerScrubberDataSource> dataSource() const { return dataSource_.lock(); }
  void setDataSource(std::weak_ptr<MarkerScrubberDataSource> d) { dataSource_ = std::move(d); }
  std::shared_ptr<MarkerScrubberDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<MarkerScrubberDelegate> d) { delegate_ = std::move(d); }

  // --- Slider ---
  void setMinimumTrackTintColor(std::optional<UIColor> c) override;
  void setMinimumValue(float v) override;
  void setMaximumValue(float v) override;
  void setValue(float value) override;
  void setValue(float value, bool animated) override;
  double valueRange() const { return valueRange_; }
  void themeDidChange();
  void layoutSubviews() override;
  bool canBecomeFirstResponder() const override { return true; }
  void didMoveToWindow() override;

  // --- Bubble delegate ---
  double currentValueOffset() const override;
  void colorDidUpdate(const UIColor& color) override;

  // --- Menu actions ---
  void nameAction();
  void playAction();
  void deleteAction();
  void deleteSplitAction();
  // While the rename alert is up: its text field and OK action; null otherwise.
  const std::shared_ptr<UITextField>& textField() const { return textField_; }
  const std::shared_ptr<UIAlertAction>& doneAction() const { return doneAction_; }

  bool beginTrackingWithTouch(const UITouch& touch, UIEvent* event) override;
  bool continueTrackingWithTouch(const UITouch& touch, UIEvent* event) override;
  void endTrackingWithTouch(const UITouch* touch, UIEvent* event) override;
  void cancelTrackingWithEvent(UIEvent* event) override;

 private:
  enum class MenuKind { None, Marker, Split };
  void setUp();
  void refreshValueRange();
  void placePopUpView();
  void showPopUp(bool animated);
  void hidePopUp(bool animated);
  void moveColorToCurrentOffset();
  void applyEndImage(const std::shared_ptr<UIButton>& button, bool minimumEnd, const std::string& name,
                     const UIColor& color);
  void rebuildViews(const MarkerList& list, std::vector<std::shared_ptr<MarkerImageView>>& views, bool split);
  void layoutMarkerView(UIView& view, double time) const;
  void relayoutMarkersIfWidthChanged();
  void showMenu(MenuKind kind, size_t index);
  // The index of the marker the open menu was opened for in its list, if it is still there.
  std::optional<size_t> menuIndex(MenuKind kind) const;
  void textFieldTextDidChange(const NSNotification& note);
  void minAction();
  void maxAction();
  std::string formatted(float value) const;

  std::shared_ptr<NSNumberFormatter> numberFormatter_;
  std::optional<UIColor> popUpViewColor_;
  std::vector<double> keyTimes_;
  double valueRange_ = 1;
  bool autoAdjustTrackColor_ = true;
  bool isShowAbRepeatButton_ = false;
  bool isShowMarkersButton_ = false;
  bool isShowSplitButton_ = false;
  bool popUpViewAlwaysOn_ = false;
  bool popUpShown_ = false;  // between showPopUp and hidePopUp: the bubble follows every value
  UIColor textColor_ = UIColor::whiteColor();
  UIFont font_ = UIFont::systemFontOfSize(16);
  std::vector<UIColor> popUpViewAnimatedColors_;
  MarkerList markers_;
  MarkerList splitMarkers_;
  std::weak_ptr<MarkerScrubberDataSource> dataSource_;
  std::weak_ptr<MarkerScrubberDelegate> delegate_;
  std::shared_ptr<ScrubberBubble> popUpView_;
  std::shared_ptr<UIButton> minButton_, maxButton_;
  std::vector<std::shared_ptr<MarkerImageView>> markerImageViews_;
  int64_t currentIndex_ = 0;
  std::vector<std::shared_ptr<MarkerImageView>> splitMarkerImageViews_;
  std::shared_ptr<UIAlertAction> doneAction_;
  std::shared_ptr<UITextField> textField_;
  // The width at which this slider last laid out its marker images.
  double markerLayoutWidth_ = 0;
  // Which menu is up and a copy of the marker it was opened for.
  MenuKind menuKind_ = MenuKind::None;
  MarkerItem menuMarker_;
  std::shared_ptr<NSNotificationCenter::Token> themeObserver_, textObserver_, activeObserver_;
};
