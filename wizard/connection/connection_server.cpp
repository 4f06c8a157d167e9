// The QPluginNFConnect deliverable: the ERP connection wizard plug-in.
#include "platform/automation/factory.h"
#include "wizard/connection/connection.h"

QUELLON_INPROC_SERVER(&quellon::wizard::Connection::staticClassInfo())
