#include "screens/MixTableViewCell.h"

#include "library/UIAppearance.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"

std::shared_ptr<MixTableViewCell> MixTableViewCell::initWithCellIdentifier(const std::string& identifier) {
  auto cell = std::make_shared<MixTableViewCell>(identifier);
  cell->initWithStyle();
  cell->build();
  return cell;
}

void MixTableViewCell::build() {
  auto& theme = UIAppearance::shared();
  imageView()->setImage(theme.imageWithTintColor(theme.textColor(), UIImage::imageNamed("max_volume")));
  stepper_ = SAStepperControl::initWithFrame(CGRectZero);
  stepper_->setValue(100);
  stepper_->setMinimumValue(10);
  stepper_->setMaximumValue(100);
  stepper_->setStepValue(10);
  auto self = std::static_pointer_cast<MixTableViewCell>(shared_from_this());
  stepper_->addTarget(self, &MixTableViewCell::stepperValueChange, UIControlEventValueChanged);
  contentView()->addSubview(stepper_);
}

void MixTableViewCell::layoutSubviews() {
  TableBaseCell::layoutSubviews();
  auto content = contentView();
  const CGSize size = content->bounds().size;
  const CGFloat half = size.height / 2;
  auto image = imageView();
  auto text = textLabel();
  const CGRect imageFrame = image->frame();
  const CGRect textFrame = text->frame();
  // The name spans the icon's column and its own, in the upper half of the row (the base cell
  // sizes the label to its text, so the half is taken from the row, not from the label).
  text->setFrame(CGRectMake(imageFrame.origin.x, 0, CGRectGetMaxX(textFrame) - imageFrame.origin.x, half));
  // The volume icon sits below the name, centred in its half.
  image->setContentMode(UIViewContentMode::Center);
  image->setFrame(CGRectMake(imageFrame.origin.x, half, imageFrame.size.width, half));
  const CGRect stepperFrame = stepper_->frame();
  stepper_->setFrame(CGRectMake(size.width - 10 - stepperFrame.size.width, half, stepperFrame.size.width,
                                stepperFrame.size.height));
}

void MixTableViewCell::setSelected(bool selected, bool animated) {
  TableBaseCell::setSelected(selected, animated);
  contentView()->setBackgroundColor(selected ? UIColor::clearColor() : UIAppearance::shared().backgroundColor());
}

void MixTableViewCell::stepperValueChange() {
  if (auto d = delegate_.lock()) d->volumeDidChange(*this, stepper_->value());
}
