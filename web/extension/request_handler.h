#pragma once
// One request, step by step: read it, find the application and the session,
// call the session, write the response or an error page.
#include <string>

#include "outside/webhost/extension_api.h"
#include "platform/automation/object.h"

int16_t AccessForSession(const std::string& sid, int16_t status);
uint32_t HandleRequest(ExtensionControlBlock* ecb);

// The error pages, with every value from the request HTML-escaped.
std::string WaitingPage(const std::string& url);
std::string ComErrorPage(quellon::HRESULT code, const std::string& appKey, int step, const std::string& systemMessage);
std::string UnknownErrorPage(int step);
std::string UnavailablePage();
