/*
 * Moves the oldest value out before its item is removed.
 */
#include "runtime/session/helpers/message_queue.h"

quellon::Variant TMessageQueue::pop() {
    if (items_.empty()) return quellon::Variant();
    quellon::Variant v = std::move(items_.front().value());
    items_.pop_front();
    return v;
}
