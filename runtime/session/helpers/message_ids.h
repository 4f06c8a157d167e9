/*
 * Gives the numbers that sender and receiver of a message must agree on, such as
 * RELEASE_COMPONENT, which TCompTable sends when it drops its components.
 */
#pragma once
// Message ids and delivery flags that sessions and components share.
#include <cstdint>

namespace msg {
constexpr int32_t REQUEST_BEGIN = 10;
constexpr int32_t REQUEST_END = 20;
constexpr int32_t INIT_LINKS = 30;
constexpr int32_t INIT_ACCESS = 31;
constexpr int32_t PROCESS_FORM = 40;
constexpr int32_t SET_FOCUS = 50;
constexpr int32_t SET_FRAME = 52;
constexpr int32_t ADD_HEAD_LINE = 54;
constexpr int32_t ADD_BODY_PARAMETER = 56;
constexpr int32_t BEFORE_RENDER = 60;
constexpr int32_t AFTER_RENDER = 65;
constexpr int32_t RELEASE_COMPONENT = 80;

// RECEIVER_ONLY is zero; the other three flags each have a bit of their own.
constexpr int32_t RECEIVER_ONLY = 0;
constexpr int32_t ALL_BELOW = 1;
constexpr int32_t VISIBLE_BELOW = 2;
constexpr int32_t FOCUSED_VISIBLE = 4;
}  // namespace msg
