#pragma once
// Several calls as one exchange: across processes the calls go out in one
// write and the caller waits once for all their replies. The objects' process
// runs them in order as separate calls, exactly as if they had been made one
// after the other. A call may be made on an object that an earlier call of the
// same batch gives back, before the caller has seen it: a page asks for its
// application, the session and the session's tables in one exchange.
#include <optional>
#include <span>
#include <string>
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

// One method call of a batch. Its target is `target`, or, when that is null,
// the object that call `fromCall` (an earlier one) gave back as its result
// (`fromArg` < 0) or left in its by-reference argument `fromArg`. A call whose
// target that call did not give (it failed, or left no object there) fails
// with E_POINTER. Every fixed target of a batch lives in one process.
struct BatchCall {
    Ref<Object> target;
    size_t fromCall = 0;
    int fromArg = -1;
    std::string name;
    std::vector<Variant> args;  // by-reference arguments hold what the callee left there
};

// Runs the calls in order. A connection that fails (a dead peer, a time-out)
// throws; a call that fails on its own gives its error in its reply, and the
// later calls still run.
std::vector<BatchReply> callBatch(std::span<BatchCall> calls);

// Calls the method `name` of target once per argument list, in order, as callBatch does.
std::vector<BatchReply> callEach(Object& target, std::string_view name, std::span<std::vector<Variant>> argLists);

}  // namespace quellon::rpc
