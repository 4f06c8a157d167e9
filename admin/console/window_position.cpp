/*
 * Stores the main window's place as five registry numbers and reads it back all or nothing, so one
 * unusable value discards the whole place.
 */
#include "admin/console/window_position.h"

#include "platform/registry/registry.h"

namespace console {
namespace reg = quellon::registry;

std::optional<WindowPosition> loadWindowPosition() {
    auto& r = reg::Registry::system();
    if (!r.keyExists(centralKey)) return std::nullopt;
    auto read = [&](const char* name) -> std::optional<int> {
        auto v = r.number(centralKey, name);
        if (!v) return std::nullopt;
        return static_cast<int>(static_cast<int32_t>(*v));  // a place left of or above the screen is negative
    };
    auto left = read("WindowPosLeft"), top = read("WindowPosTop"), height = read("WindowPosHeight"),
         width = read("WindowPosWidth"), state = read("WindowPosState");
    // Zero or negative sizes are refused, but left and top may have either sign.
    if (!left || !top || !height || !width || !state || *state < 0 || *state > 2 || *height <= 0 || *width <= 0) return std::nullopt;
    return WindowPosition{*state, *left, *top, *height, *width};
}

void saveWindowPosition(WindowPosition p, int screenWidth, int screenHeight) {
    // State stays 2 and only the box changes: a 1920 x 1080 screen gives left 670, top 380.
    if (p.state == 2) {
        p.height = 320;
        p.width = 580;
        p.left = (screenWidth - 580) / 2;
        p.top = (screenHeight - 320) / 2;
    }
    // A left of -8 is stored as 4294967288, which the loader's int32_t cast turns back into -8.
    auto n = [](int v) { return reg::Value(static_cast<uint32_t>(v)); };
    reg::Registry::system().update([&](reg::Key& root) {
        reg::Key& k = reg::makeKey(root, centralKey);
        // These names must match those in loadWindowPosition.
        k.values["WindowPosState"] = n(p.state);
        k.values["WindowPosLeft"] = n(p.left);
        k.values["WindowPosTop"] = n(p.top);
        k.values["WindowPosHeight"] = n(p.height);
        k.values["WindowPosWidth"] = n(p.width);
    });
}

}  // namespace console
