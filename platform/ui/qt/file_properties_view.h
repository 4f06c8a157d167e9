#pragma once
// A file's properties in a small dialog; a file that cannot be read is
// reported in a warning box instead.
#include <string>

class QWidget;

namespace quellon::ui {

class UiServices;
// True when the dialog was shown.
bool showFileProperties(const std::string& path, UiServices& ui, QWidget* parent);

}  // namespace quellon::ui
