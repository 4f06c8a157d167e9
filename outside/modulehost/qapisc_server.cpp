// The module host's library, as the registry and its loaders see it.
#include "outside/modulehost/module_host.h"
#include "platform/automation/factory.h"

QUELLON_INPROC_SERVER(&quellon::modulehost::ModuleHost::staticClassInfo())
