/*
 * Carries an error raised by C/FRONT to a catch site as a C++ exception: the text goes to the
 * std::runtime_error base for what() and to a member, beside two codes and a flag fixed at
 * construction.
 */
#pragma once
// An error that C/FRONT reported through its callbacks during a call.
#include <cstdint>
#include <stdexcept>
#include <string>

namespace quellon::cfgate {

class CCFrontException : public std::runtime_error {
public:
    // The base is initialised before the members and copies the text, so the later move into
    // message_ leaves what() intact.
    CCFrontException(std::string message, int32_t firstCode, int32_t errorCode, bool sticky)
        : std::runtime_error(message),
          message_(std::move(message)),
          firstCode_(firstCode),
          errorCode_(errorCode),
          sticky_(sticky) {}

    const std::string& message() const noexcept { return message_; }
    int32_t firstCode() const noexcept { return firstCode_; }
    int32_t errorCode() const noexcept { return errorCode_; }
    bool sticky() const noexcept { return sticky_; }

private:
    std::string message_;
    int32_t firstCode_;
    int32_t errorCode_;
    bool sticky_;
};

}  // namespace quellon::cfgate
