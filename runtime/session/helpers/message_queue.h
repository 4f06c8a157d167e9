#pragma once
// The session's first-in, first-out queue of messages (variants holding
// QApMessage objects).
#include <deque>

#include "platform/automation/variant.h"

class TMQItem {
public:
    explicit TMQItem(quellon::Variant value) : value_(std::move(value)) {}
    quellon::Variant& value() { return value_; }

private:
    quellon::Variant value_;
};

class TMessageQueue {
public:
    void push(const quellon::Variant& value) { items_.emplace_back(value); }
    // The oldest value, or Empty when the queue is empty.
    quellon::Variant pop();
    bool empty() const { return items_.empty(); }
    size_t size() const { return items_.size(); }

private:
    std::deque<TMQItem> items_;
};
