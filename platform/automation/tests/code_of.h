#pragma once
// The code a call fails with, for tests that check how calls fail.
#include <functional>

#include "platform/automation/error.h"

// The AutomationError's code that f raises; S_OK when it raises none.
inline quellon::HRESULT codeOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const quellon::AutomationError& e) {
        return e.code();
    }
    return quellon::S_OK;
}
