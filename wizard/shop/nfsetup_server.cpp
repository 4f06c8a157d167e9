// The QPluginNFPavesco deliverable: the e-shop setup wizard plug-in.
#include "platform/automation/factory.h"
#include "wizard/shop/nfsetup.h"

QUELLON_INPROC_SERVER(&quellon::wizard::shop::NFSetup::staticClassInfo())
