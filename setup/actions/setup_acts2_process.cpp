// SetupActs2Process: the immediate actions that schedule the virtual directories' creation and removal.
#include "setup/actions/virtual_directories.h"

QUELLON_CUSTOM_ACTION(ProcessVirtualDirectories) { return quellon::setup::processVirtualDirectories(install); }
QUELLON_CUSTOM_ACTION(UninstallVirtualDirectories) { return quellon::setup::uninstallVirtualDirectories(install); }
QUELLON_CUSTOM_ACTION(AttachDebugger) { return quellon::setup::attachDebugger(install); }
