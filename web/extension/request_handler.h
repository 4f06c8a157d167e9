#pragma once
// One request, step by step: read it, find the application and the session,
// call the session, write the response or an error page.
#include <chrono>
#include <string>

#include "outside/webhost/extension_api.h"
#include "platform/automation/object.h"

int16_t AccessForSession(const std::string& sid, int16_t status);
// One request: HSE_STATUS_SUCCESS when it is answered, HSE_STATUS_PENDING when it is parked over its
// application's share (it then tells the host when it is done).
uint32_t HandleRequest(ExtensionControlBlock* ecb);
// Answers every parked request (503) and stops the thread that watches them: before the extension goes.
void EndParkedRequests();
// How long a request waits for each answer of the application server: the host's
// QUELLON_CALL_TIMEOUT_MS, 30 s when that is missing or not a positive number.
std::chrono::milliseconds CallTimeout(ExtensionControlBlock* ecb);
// The most requests of one application that run at once: the host's
// QUELLON_CALLS_PER_APPLICATION, no bound when that is missing or not a positive number.
size_t CallsPerApplication(ExtensionControlBlock* ecb);
// The longest posted field the extension takes: the host's
// QUELLON_MAX_FIELD_BYTES, 64 KiB when that is missing or not a positive number.
size_t MaxFieldBytes(ExtensionControlBlock* ecb);

// The error pages, with every value from the request HTML-escaped. The waiting page
// reloads address (a path of this site with its query) after a few seconds.
std::string WaitingPage(const std::string& address);
std::string ComErrorPage(quellon::HRESULT code, const std::string& appKey, int step, const std::string& systemMessage);
std::string UnknownErrorPage(int step);
std::string UnavailablePage();
