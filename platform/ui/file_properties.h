#pragma once
// What the desktop shows as a file's properties: its path, size, date and
// stamped version. The Qt view is platform/ui/qt/file_properties_view.h.
#include <cstdint>
#include <optional>
#include <string>

namespace quellon::ui {

struct FileProperties {
    std::string path;
    uint64_t size = 0;
    std::string date;     // local time, "YYYY-MM-DD HH:MM:SS"
    std::string version;  // "a.b.c.d", empty when the file carries none
};

// The properties, or the text that says why they cannot be shown (empty
// for a failure that has no text: nothing is shown then).
struct FilePropertiesResult {
    std::optional<FileProperties> properties;
    std::string error;
};
FilePropertiesResult readFileProperties(const std::string& path);
// The caption of the box that shows the error.
inline constexpr const char* filePropertiesErrorCaption = "Unable to show file properties";

}  // namespace quellon::ui
