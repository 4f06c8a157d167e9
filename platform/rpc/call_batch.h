#pragma once
// Several calls of one method, each with arguments of its own, as one
// exchange: across processes the calls go out in one write and the caller
// waits once for all their replies. The object's process runs them in order
// as separate calls, exactly as if they had been made one after the other.
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "platform/automation/error.h"
#include "platform/automation/object.h"

namespace quellon::rpc {

// The outcome of one call of a batch: its result, or the error it failed with.
struct BatchReply {
    Variant result;
    std::optional<AutomationError> error;
};

// Calls the method `name` of target once per argument list, in order. A
// connection that fails (a dead peer, a time-out) throws; a call that fails
// on its own gives its error in its reply, and the later calls still run.
std::vector<BatchReply> callEach(Object& target, std::string_view name, std::span<std::vector<Variant>> argLists);

}  // namespace quellon::rpc
