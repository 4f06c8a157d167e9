// The QPluginApplication deliverable: the application-settings wizard plug-in.
#include "platform/automation/factory.h"
#include "wizard/settings/settings.h"

QUELLON_INPROC_SERVER(&quellon::wizard::Settings::staticClassInfo())
