#pragma once
// The desktop's own services on the session bus (sd-bus): the file chooser of the desktop portal,
// its opener, and the screensaver's inhibit switch. Each call opens its own connection to the
// session bus named by DBUS_SESSION_BUS_ADDRESS (else the user's bus); without a bus or without the
// service the call reports that it was not answered and logs one line.
//
// Threads: any; the calls block their caller (the file chooser until the user answers), so the
// application runs them off the main thread.
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct sd_bus;

namespace DesktopPortal {

// One filter of the chooser: its label and the MIME patterns it lets through ("audio/*").
struct FileFilter {
  std::string name;
  std::vector<std::string> mimeTypes;
};

// org.freedesktop.portal.FileChooser.OpenFile. nullopt when the portal did not answer (no bus, no
// portal, an error); otherwise the chosen local paths, empty when the user cancelled.
std::optional<std::vector<std::string>> openFile(const std::string& title, const std::vector<FileFilter>& filters,
                                                 bool multiple, int timeoutSeconds = 600);

// The same chooser asking for one folder; its path, empty when cancelled, nullopt when not answered.
std::optional<std::vector<std::string>> chooseFolder(const std::string& title, int timeoutSeconds = 600);

// org.freedesktop.portal.OpenURI: a local file through OpenFile (its descriptor), any other
// address through OpenURI; `ask` lets the user choose the application. False when not answered.
bool openURI(const std::string& uriOrPath, bool ask);

// The local path of a "file://" URI (percent escapes decoded); nullopt for any other URI.
std::optional<std::string> pathFromFileURI(const std::string& uri);

}  // namespace DesktopPortal

// Keeps the screensaver and the idle blanking away while alive (org.freedesktop.ScreenSaver
// Inhibit/UnInhibit). The inhibition belongs to the connection, so the object keeps it open.
class ScreenSaverInhibitor {
 public:
  explicit ScreenSaverInhibitor(const std::string& reason);
  ~ScreenSaverInhibitor();
  ScreenSaverInhibitor(const ScreenSaverInhibitor&) = delete;
  ScreenSaverInhibitor& operator=(const ScreenSaverInhibitor&) = delete;
  // False when no screensaver service answered.
  bool isInhibiting() const { return cookie_.has_value(); }

 private:
  sd_bus* bus_ = nullptr;
  std::optional<uint32_t> cookie_;
};
