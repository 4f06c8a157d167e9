#pragma once
// The main window's saved place: HKEY_LOCAL_MACHINE\Software\Dravonix\Quellon\Central,
// values WindowPosLeft, WindowPosTop, WindowPosHeight, WindowPosWidth and
// WindowPosState (0 normal, 1 minimised, 2 maximised).
#include <optional>

namespace console {

struct WindowPosition {
    int state = 0;
    int left = 0, top = 0, height = 0, width = 0;
    bool operator==(const WindowPosition&) const = default;
};

inline constexpr const char* centralKey = "HKEY_LOCAL_MACHINE\\Software\\Dravonix\\Quellon\\Central";

// Nothing when the key is missing, or when a value is missing or unusable (a
// tool's installer creates the key without them): the window keeps its
// default place.
std::optional<WindowPosition> loadWindowPosition();
// A maximised window is stored with a 580 x 320 box centred on the screen, the
// place it gets back when it is restored.
void saveWindowPosition(WindowPosition remembered, int screenWidth, int screenHeight);

}  // namespace console
