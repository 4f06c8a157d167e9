// The web host's configuration store as an in-process server, found by its class id.
#include "outside/webhost/metabase.h"
#include "platform/automation/factory.h"

QUELLON_INPROC_SERVER(&quellon::webhost::Metabase::staticClassInfo())
