#include "shell/LaunchViewController.h"

#include <algorithm>
#include <functional>

#include "library/Settings.h"
#include "library/UIAppearance.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSLocalizedString.h"
#include "platform/foundation/RunLoop.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIScreen.h"
#include "shell/Authorize.h"

namespace {
// Half the height of the passcode prompt's card (a title, one field, a row of buttons) and a gap:
// how far above the centre the logo ends while the prompt is open.
constexpr CGFloat kPromptClearance = 92;
constexpr CGFloat kNameHeight = 80;  // the name's row under the logo
constexpr CGFloat kCompactNameHeight = 32;  // the name's row where the window is too low for the other
constexpr CGFloat kSpinnerRow = 28;  // the loading spinner under the name, and a gap
constexpr CGFloat kTopMargin = 12;   // the least room above the logo while the prompt is open

// The launch screen's view: each layout fits the logo, name and spinner to the height it has.
class LaunchView : public UIView {
 public:
  explicit LaunchView(CGRect frame, std::function<void(CGFloat)> fit) : UIView(frame), fit_(std::move(fit)) {}
  void layoutSubviews() override { fit_(bounds().size.height); }

 private:
  std::function<void(CGFloat)> fit_;
};
}  // namespace

std::shared_ptr<LaunchViewController> LaunchViewController::create() {
  auto launch = std::make_shared<LaunchViewController>();
  launch->loadViewIfNeeded();
  return launch;
}

void LaunchViewController::loadView() {
  std::weak_ptr<LaunchViewController> weak = std::static_pointer_cast<LaunchViewController>(shared_from_this());
  setView(std::make_shared<LaunchView>(UIScreen::mainScreen().bounds(), [weak](CGFloat height) {
    if (auto launch = weak.lock()) launch->fitToHeight(height);
  }));
}

void LaunchViewController::viewDidLoad() {
  auto v = view();
  v->setBackgroundColor(UIAppearance::shared().backgroundColor());
  auto logo = UIImage::imageNamed("launch");
  logoView_ = UIImageView::create(logo);
  const CGSize logoSize = logo ? logo->size() : CGSizeMake(120, 120);
  nameView_ = UILabel::create();
  nameView_->setText(NSBundle::mainBundle().objectForInfoDictionaryKey("CFBundleName").stringValue().value_or("Murmelio"));
  nameView_->setTextColor(UIAppearance::shared().textColor());
  nameView_->setTextAlignment(NSTextAlignment::Center);
  nameView_->setFont(UIFont::systemFontOfSize(16));
  nameView_->setAdjustsFontSizeToFitWidth(true);
  loadingView_ = UIActivityIndicatorView::create(UIActivityIndicatorViewStyle::Gray);
  loadingView_->startAnimating();
  // The lock's image is drawn when the lock first shows (setLoaded): a launch without a passcode
  // never shows it, and the first frame is drawn sooner without it.
  passwordButton_ = UIButton::buttonWithType(UIButtonTypeCustom);
  passwordButton_->setHidden(true);
  authorizeButton_ = UIButton::buttonWithType(UIButtonTypeCustom);
  authorizeButton_->setHidden(true);
  std::weak_ptr<LaunchViewController> weak = std::static_pointer_cast<LaunchViewController>(shared_from_this());
  authorizeButton_->addTarget(
      authorizeButton_, [weak](UIControl&) {
        if (auto launch = weak.lock()) launch->authorizeAction();
      },
      UIControlEventTouchUpInside);
  for (const std::shared_ptr<UIView>& sub : std::vector<std::shared_ptr<UIView>>{
           logoView_, nameView_, loadingView_, passwordButton_, authorizeButton_}) {
    sub->setTranslatesAutoresizingMaskIntoConstraints(false);
    v->addSubview(sub);
  }
  logoTop_ = logoView_->topAnchor().constraintEqualToAnchor(v->centerYAnchor(), restingLogoTop());
  logoWidth_ = logoView_->widthAnchor().constraintEqualToConstant(logoSize.width);
  logoHeight_ = logoView_->heightAnchor().constraintEqualToConstant(logoSize.height);
  nameHeight_ = nameView_->heightAnchor().constraintEqualToConstant(kNameHeight);
  NSLayoutConstraint::activateConstraints({
      logoView_->centerXAnchor().constraintEqualToAnchor(v->centerXAnchor()),
      logoTop_,
      logoWidth_,
      logoHeight_,
      nameView_->centerXAnchor().constraintEqualToAnchor(v->centerXAnchor()),
      nameView_->topAnchor().constraintEqualToAnchor(logoView_->bottomAnchor()),
      nameView_->widthAnchor().constraintEqualToAnchor(v->widthAnchor()),
      nameHeight_,
      loadingView_->centerXAnchor().constraintEqualToAnchor(v->centerXAnchor()),
      loadingView_->topAnchor().constraintEqualToAnchor(nameView_->bottomAnchor()),
      passwordButton_->centerXAnchor().constraintEqualToAnchor(loadingView_->centerXAnchor()),
      passwordButton_->centerYAnchor().constraintEqualToAnchor(loadingView_->centerYAnchor()),
      passwordButton_->widthAnchor().constraintEqualToConstant(24),
      passwordButton_->heightAnchor().constraintEqualToConstant(24),
      authorizeButton_->leadingAnchor().constraintEqualToAnchor(v->leadingAnchor()),
      authorizeButton_->trailingAnchor().constraintEqualToAnchor(v->trailingAnchor()),
      authorizeButton_->topAnchor().constraintEqualToAnchor(logoView_->topAnchor()),
      authorizeButton_->bottomAnchor().constraintEqualToAnchor(v->bottomAnchor()),
  });
}


CGFloat LaunchViewController::logoSide() const {
  const auto image = logoView_ ? logoView_->image() : nullptr;
  return image ? image->size().height : 120;
}

CGFloat LaunchViewController::restingLogoTop() const { return -(logoSide() + 88) / 2; }

void LaunchViewController::showPrompting(bool prompting) {
  prompting_ = prompting;
  if (!logoTop_) return;
  fitToHeight(view()->bounds().size.height);
  view()->setNeedsLayout();
}

void LaunchViewController::fitToHeight(CGFloat height) {
  if (!logoTop_) return;
  CGFloat side = logoSide(), name = kNameHeight, top = restingLogoTop();
  if (prompting_) {
    // The centred card would cover the logo's lower part, the name and the spinner under it: all
    // three move up above the card. Where the window is too low for them (a scaled desktop), the
    // name's row closes up and the logo shrinks, so that the logo stays whole inside the window.
    const CGFloat room = height / 2 - kPromptClearance - kTopMargin;
    if (side + name + kSpinnerRow > room) {
      name = kCompactNameHeight;
      side = std::clamp(room - name - kSpinnerRow, CGFloat(0), side);
    }
    top = -(kPromptClearance + kSpinnerRow + name + side);
  }
  auto set = [](const std::shared_ptr<NSLayoutConstraint>& constraint, CGFloat value) {
    if (constraint->constant() != value) constraint->setConstant(value);  // an unchanged one solves nothing again
  };
  set(logoTop_, top);
  set(logoWidth_, side);
  set(logoHeight_, side);
  set(nameHeight_, name);
}

void LaunchViewController::setLoaded(bool loaded) {
  if (!Settings::shared().passwordEnabled()) return;
  std::weak_ptr<LaunchViewController> weak = std::static_pointer_cast<LaunchViewController>(shared_from_this());
  RunLoop::main().async([weak, loaded] {
    auto launch = weak.lock();
    if (!launch) return;
    if (loaded)
      launch->loadingView_->stopAnimating();
    else
      launch->loadingView_->startAnimating();
    if (loaded && !launch->passwordButton_->backgroundImageForState(0))
      launch->passwordButton_->setBackgroundImage(UIImage::imageNamed("locked"), 0);
    launch->passwordButton_->setHidden(!loaded);
  });
}

bool LaunchViewController::authorizeIfNeed() {
  if (!Settings::shared().passwordEnabled()) return false;
  std::weak_ptr<LaunchViewController> weak = std::static_pointer_cast<LaunchViewController>(shared_from_this());
  RunLoop::main().async([weak] {
    auto launch = weak.lock();
    if (!launch) return;
    launch->authorizeButton_->setHidden(false);
    launch->authorizeAction();
  });
  return true;
}

void LaunchViewController::authorizeAction() {
  if (authorized_) return;  // unlocked: the screen only waits for the load or its dismissal
  auto authorize = Authorize::shared();
  if (prompting_) {
    // The prompt asked for is still open: make sure it can be answered rather than asking again.
    authorize->makeAnswerable();
    return;
  }
  showPrompting(true);
  std::weak_ptr<LaunchViewController> weak = std::static_pointer_cast<LaunchViewController>(shared_from_this());
  authorize->authorizeWithReason(NSLocalizedString("Password"), [weak](bool success) {
    RunLoop::main().async([weak, success] {
      auto launch = weak.lock();
      if (!launch) return;
      launch->showPrompting(false);
      if (!success) return;
      launch->authorized_ = true;
      if (auto delegate = launch->delegate_.lock()) delegate->launchViewControllerDidAuthorize(*launch);
    });
  });
}

bool LaunchViewController::handleKeyInput(UIKeyInput key) {
  if ((key == UIKeyInput::Return || key == UIKeyInput::Space) && authorizeButton_ && !authorizeButton_->isHidden()) {
    authorizeAction();
    return true;
  }
  return UIViewController::handleKeyInput(key);
}

unsigned LaunchViewController::supportedInterfaceOrientations() const {
  return UIAppearance::shared().supportedInterfaceOrientations();
}
