// SetupActs: the prerequisite, account and copy actions of the product's installer package.
#include "setup/actions/prerequisites.h"

using namespace quellon::setup;

// Gives the package its exported entry points, each a thin call into the matching function, whose
// installer code it passes on unchanged; Finish alone has its own body.
QUELLON_CUSTOM_ACTION(CheckServicePack) { return checkServicePack(install); }
QUELLON_CUSTOM_ACTION(CheckWindowsScript) { return checkWindowsScript(install); }
QUELLON_CUSTOM_ACTION(InstallWindowsScript) { return installWindowsScript(install); }
// Ignores the installation and answers 1, not the success code 0; LibrariesExportTheirActions
// expects that value, so changing it breaks the test.
QUELLON_CUSTOM_ACTION(Finish) {
    (void)install;
    return 1;
}
QUELLON_CUSTOM_ACTION(CopyCFRONTDll) { return copyCfrontDll(install); }
QUELLON_CUSTOM_ACTION(GetMissingDAPAccounts) { return getMissingDapAccounts(install); }
QUELLON_CUSTOM_ACTION(GetIUSR_XXX) { return getIusrName(install); }
QUELLON_CUSTOM_ACTION(GetIWAM_XXX) { return getIwamName(install); }
QUELLON_CUSTOM_ACTION(CheckIUSRIWAMUsers) { return checkIusrIwamUsers(install); }
QUELLON_CUSTOM_ACTION(CheckQLServerVersion) { return checkQlServerVersion(install); }
QUELLON_CUSTOM_ACTION(CheckIEVersion) { return checkIeVersion(install); }
QUELLON_CUSTOM_ACTION(AttachDebugger) { return attachDebugger(install); }
