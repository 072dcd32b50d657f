#pragma once
// The device the application runs on: its idiom, model, name and system, and the proximity
// sensor. Every value is settable, so tests and the window host can describe the machine.
//
// Main thread only.
#include <string>

enum class UIUserInterfaceIdiom { Unspecified = -1, Phone = 0, Pad = 1, TV = 2, CarPlay = 3, Mac = 5 };
enum class UIDeviceOrientation { Unknown, Portrait, PortraitUpsideDown, LandscapeLeft, LandscapeRight, FaceUp, FaceDown };

inline const std::string UIDeviceProximityStateDidChangeNotification = "UIDeviceProximityStateDidChangeNotification";
inline const std::string UIDeviceOrientationDidChangeNotification = "UIDeviceOrientationDidChangeNotification";

class UIDevice {
 public:
  static UIDevice& currentDevice();

  UIUserInterfaceIdiom userInterfaceIdiom() const { return idiom_; }
  void setUserInterfaceIdiom(UIUserInterfaceIdiom idiom) { idiom_ = idiom; }
  const std::string& model() const { return model_; }
  void setModel(std::string m) { model_ = std::move(m); }
  const std::string& name() const { return name_; }
  void setName(std::string n) { name_ = std::move(n); }
  const std::string& systemName() const { return systemName_; }
  const std::string& systemVersion() const { return systemVersion_; }
  void setSystemVersion(std::string v) { systemVersion_ = std::move(v); }

  // The sensor reports only while monitoring is enabled; without a sensor enabling fails and the
  // flag stays false.
  bool isProximityMonitoringEnabled() const { return proximityMonitoringEnabled_; }
  void setProximityMonitoringEnabled(bool enabled);
  bool proximityState() const { return proximityState_; }
  bool hasProximitySensor() const { return hasProximitySensor_; }
  void setHasProximitySensor(bool has);
  // The sensor's reading (window host, tests): while monitoring, a change posts
  // UIDeviceProximityStateDidChangeNotification.
  void setProximityState(bool close);

  UIDeviceOrientation orientation() const { return orientation_; }
  void setOrientation(UIDeviceOrientation o);

  // A phone named after the host, with a proximity sensor, portrait.
  void resetForTesting();

 private:
  UIDevice();
  // A desktop window has room for side-by-side columns and the machine has no earpiece: it is
  // treated as a tablet-sized device without a receiver.
  UIUserInterfaceIdiom idiom_ = UIUserInterfaceIdiom::Pad;
  std::string model_;  // the bundle's device model
  std::string name_;
  std::string systemName_ = "Linux";
  std::string systemVersion_;
  bool proximityMonitoringEnabled_ = false;
  bool proximityState_ = false;
  bool hasProximitySensor_ = true;
  UIDeviceOrientation orientation_ = UIDeviceOrientation::Portrait;
};
