#pragma once
// Library lists drawn alone for pictures (--snapshot --screen reminders, playlist, move, trash-edit,
// share), each over a private library made for the picture in a fresh temporary home, never the
// user's.
//
// `theme` is the picture's theme key (empty: the default). Main thread only; call before anything
// else touches the library.
#include <memory>
#include <string>

class UIViewController;

namespace ListScreens {
// The reminders list with scheduled and completed reminders.
std::shared_ptr<UIViewController> reminders(const std::string& theme);
// A playlist of five recordings, as a list's play button makes it, in edit mode.
std::shared_ptr<UIViewController> playlist(const std::string& theme);
// The trash in edit mode with two of its rows chosen.
std::shared_ptr<UIViewController> trashEditing(const std::string& theme);
// The share sheet of one recording over a list.
std::shared_ptr<UIViewController> shareSheet(const std::string& theme);
// A folder list with the move chooser open over it for three of its recordings.
std::shared_ptr<UIViewController> moveChooser(const std::string& theme);
}  // namespace ListScreens
