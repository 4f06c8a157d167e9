// The in-process server QLTellmar: the back-office module classes.
#include "modules/backoffice/modules.h"
#include "platform/automation/factory.h"

QUELLON_INPROC_SERVER(&quellon::modules::Login::staticClassInfo(), &quellon::modules::Lookup::staticClassInfo(),
                      &quellon::modules::Resources::staticClassInfo(), &quellon::modules::Inventory::staticClassInfo(),
                      &quellon::modules::Sales::staticClassInfo(), &quellon::modules::Purchases::staticClassInfo())
