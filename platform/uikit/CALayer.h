#pragma once
// The drawing attributes a view keeps beyond its frame and colours (rounded corners, a border,
// masking, a shadow), and a tree of sublayers drawn above the view's own content and below its
// subviews. A view's layer is owned by the view (UIView::layer()); its geometry is the view's.
// Sublayers are shared (std::shared_ptr), placed by their own frame in the parent's coordinates,
// and may run animations on the main loop's clock (see CAAnimation.h).
//
// Main thread only.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/uikit/CAAnimation.h"
#include "platform/uikit/CGGeometry.h"
#include "platform/uikit/DisplayInvalidation.h"
#include "platform/uikit/UIColor.h"

class CALayer {
 public:
  CALayer() = default;
  // A copy has the same attributes and sublayers but no animations and no parent.
  CALayer(const CALayer& other);
  CALayer& operator=(const CALayer& other);
  virtual ~CALayer();
  static std::shared_ptr<CALayer> layer() { return std::make_shared<CALayer>(); }

  CGFloat cornerRadius() const { return cornerRadius_; }
  void setCornerRadius(CGFloat r) { cornerRadius_ = r; DisplayInvalidation::invalidate(); }
  CGFloat borderWidth() const { return borderWidth_; }
  void setBorderWidth(CGFloat w) { borderWidth_ = w; DisplayInvalidation::invalidate(); }
  const std::optional<UIColor>& borderColor() const { return borderColor_; }
  void setBorderColor(std::optional<UIColor> c) { borderColor_ = std::move(c); DisplayInvalidation::invalidate(); }
  bool masksToBounds() const { return masksToBounds_; }
  void setMasksToBounds(bool m) { masksToBounds_ = m; DisplayInvalidation::invalidate(); }
  const std::optional<UIColor>& shadowColor() const { return shadowColor_; }
  void setShadowColor(std::optional<UIColor> c) { shadowColor_ = std::move(c); DisplayInvalidation::invalidate(); }
  float shadowOpacity() const { return shadowOpacity_; }
  void setShadowOpacity(float o) { shadowOpacity_ = o; DisplayInvalidation::invalidate(); }
  CGSize shadowOffset() const { return shadowOffset_; }
  void setShadowOffset(CGSize s) { shadowOffset_ = s; DisplayInvalidation::invalidate(); }
  CGFloat shadowRadius() const { return shadowRadius_; }
  void setShadowRadius(CGFloat r) { shadowRadius_ = r; DisplayInvalidation::invalidate(); }

  // --- A sublayer's own geometry and look (a view's layer takes these from the view) ---
  // The frame is the bounds' size placed so that the anchor point (unit coordinates of the
  // bounds) sits at `position`.
  CGRect frame() const;
  void setFrame(CGRect frame);
  CGRect bounds() const { return bounds_; }
  void setBounds(CGRect b) { bounds_ = b; DisplayInvalidation::invalidate(); }
  CGPoint position() const { return position_; }
  void setPosition(CGPoint p) { position_ = p; DisplayInvalidation::invalidate(); }
  CGPoint anchorPoint() const { return anchorPoint_; }
  void setAnchorPoint(CGPoint p) { anchorPoint_ = p; DisplayInvalidation::invalidate(); }
  float opacity() const { return opacity_; }
  void setOpacity(float o) { opacity_ = o; DisplayInvalidation::invalidate(); }
  bool isHidden() const { return hidden_; }
  void setHidden(bool h) { hidden_ = h; DisplayInvalidation::invalidate(); }
  const std::optional<UIColor>& backgroundColor() const { return backgroundColor_; }
  void setBackgroundColor(std::optional<UIColor> c) { backgroundColor_ = std::move(c); DisplayInvalidation::invalidate(); }
  CGFloat contentsScale() const { return contentsScale_; }
  void setContentsScale(CGFloat s) { contentsScale_ = s; }
  CGAffineTransform affineTransform() const { return transform_; }
  void setAffineTransform(CGAffineTransform t) { transform_ = t; DisplayInvalidation::invalidate(); }

  // --- Tree ---
  const std::vector<std::shared_ptr<CALayer>>& sublayers() const { return sublayers_; }
  // Adding a layer that has another parent moves it.
  void addSublayer(const std::shared_ptr<CALayer>& layer);
  void insertSublayer(const std::shared_ptr<CALayer>& layer, unsigned index);
  void removeFromSuperlayer();
  // The parent, which keeps this layer alive; null for a view's layer or a detached one.
  CALayer* superlayer() const { return superlayer_; }

  // --- Animations ---
  // Starts `animation` (its begin time 0 means now); a second one under the same key replaces the
  // first, whose completion then gets false.
  void addAnimation(const std::shared_ptr<CAAnimation>& animation, const std::string& key);
  std::shared_ptr<CAAnimation> animationForKey(const std::string& key) const;
  void removeAnimationForKey(const std::string& key);
  void removeAllAnimations();
  std::vector<std::string> animationKeys() const;
  // A copy of this layer showing the animated values at the main loop's current time.
  std::shared_ptr<CALayer> presentationLayer() const;

  // The value of an animatable key path ("opacity", "position", "bounds", "backgroundColor",
  // "cornerRadius", "transform.scale", and the subclasses' own); nullopt for an unknown key.
  virtual std::optional<CAValue> valueForKeyPath(const std::string& keyPath) const;
  virtual bool setValueForKeyPath(const std::string& keyPath, const CAValue& value);
  virtual std::shared_ptr<CALayer> clone() const { return std::make_shared<CALayer>(*this); }

  // Animations running anywhere (the window redraws while there are any).
  static size_t runningAnimationCount();

 private:
  void finish(const std::string& key, const std::shared_ptr<CAAnimation>& animation, bool finished);

  CGFloat cornerRadius_ = 0;
  CGFloat borderWidth_ = 0;
  std::optional<UIColor> borderColor_ = UIColor::blackColor();
  bool masksToBounds_ = false;
  std::optional<UIColor> shadowColor_ = UIColor::blackColor();
  float shadowOpacity_ = 0;
  CGSize shadowOffset_{0, -3};
  CGFloat shadowRadius_ = 3;

  CGRect bounds_;
  CGPoint position_;
  CGPoint anchorPoint_{0.5, 0.5};
  float opacity_ = 1;
  bool hidden_ = false;
  std::optional<UIColor> backgroundColor_;
  CGFloat contentsScale_ = 1;
  CGAffineTransform transform_ = CGAffineTransformIdentity;
  std::vector<std::shared_ptr<CALayer>> sublayers_;
  CALayer* superlayer_ = nullptr;
  std::map<std::string, std::shared_ptr<CAAnimation>> animations_;
  // Tells a pending end-of-animation timer whether this layer still exists.
  std::shared_ptr<char> alive_ = std::make_shared<char>();
};
