#pragma once
// The two ways a step of a request can fail: with a result code that the
// steps raise as a COM error (shown with its message on the debug page), or
// with a plain error code (shown as "an unknown exception").
#include <stdexcept>
#include <string>

#include "platform/automation/error.h"

struct ComError : std::runtime_error {
    explicit ComError(quellon::HRESULT c) : std::runtime_error(quellon::hresultText(c)), code(c) {}
    quellon::HRESULT code;
};

struct PlainError : std::runtime_error {
    explicit PlainError(quellon::HRESULT c) : std::runtime_error(quellon::hresultText(c)), code(c) {}
    quellon::HRESULT code;
};

constexpr quellon::HRESULT E_NO_APPLICATION = quellon::hr(0x80040100);
constexpr quellon::HRESULT E_NO_SESSION = quellon::hr(0x80040101);
// The session's GetResponse error codes for a request that came by an ID renewed since it left the browser:
// to be asked again, or (a post that the application wants served once more: its login's) to be served again.
constexpr int16_t sessionRenewedSince = 1;
constexpr int16_t sessionRenewedServeAgain = 2;
// The session's GetResponse error code, with Value true, for a post that renewed the session's ID: its answer
// is a 303 to a GET of the page it drew (lib/renewal_answer.h).
constexpr int16_t sessionRenewedSeeOther = 3;
constexpr quellon::HRESULT E_NO_RESPONSE = quellon::hr(0x80040102);
