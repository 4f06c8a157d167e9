// The in-process server ISCNav20a: the module tester.
#include "modules/shop/shop_classes.h"
#include "platform/automation/factory.h"

QUELLON_INPROC_SERVER(&quellon::modules::shop::Default::staticClassInfo())
