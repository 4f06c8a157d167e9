// The web server extension's entry points.
#include <cstring>

#include "outside/webhost/extension_api.h"
#include "web/extension/request_handler.h"
#include "web/extension/string_table.h"

// Passes each request to HandleRequest, returns its status to the host unchanged, and ends parked
// requests before reporting termination done.
HseBool GetExtensionVersion(ExtensionVersion* version) {
    version->extensionVersion = HSE_MAKE_VERSION(4, 0);
    std::strncpy(version->description, strings::description, HSE_MAX_DESCRIPTION);
    // strncpy leaves the text unterminated when it fills all HSE_MAX_DESCRIPTION bytes.
    version->description[HSE_MAX_DESCRIPTION] = '\0';
    return 1;
}

uint32_t HttpExtensionProc(ExtensionControlBlock* ecb) { return HandleRequest(ecb); }

HseBool TerminateExtension(uint32_t) {
    EndParkedRequests();
    return 1;
}
