// The AppTreeSvc library's class.
#include "platform/automation/factory.h"
#include "runtime/apptree/app_tree_manager.h"

QUELLON_INPROC_SERVER(&TAppTreeManager::staticClassInfo())
