// The QPluginNFTellmar deliverable: the back-office setup wizard plug-in.
#include "platform/automation/factory.h"
#include "wizard/backoffice/nfsetup.h"

QUELLON_INPROC_SERVER(&quellon::wizard::NFSetup::staticClassInfo())
