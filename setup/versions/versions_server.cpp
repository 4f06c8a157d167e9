// The Versions deliverable: the version checker class.
#include "platform/automation/factory.h"
#include "setup/versions/checker.h"

QUELLON_INPROC_SERVER(&quellon::setup::Checker::staticClassInfo())
