// SetupActs2: the deferred actions that create and remove one virtual directory.
#include "setup/actions/virtual_directories.h"

QUELLON_CUSTOM_ACTION(CreateVirtualDirectory) { return quellon::setup::createVirtualDirectory(install); }
QUELLON_CUSTOM_ACTION(RemoveVirtualDirectory) { return quellon::setup::removeVirtualDirectory(install); }
QUELLON_CUSTOM_ACTION(AttachDebugger) { return quellon::setup::attachDebugger(install); }
