/*
 * Runs a list of calls in order, where a call may use an object produced by an earlier one.
 * callBatch looks at the first target: a proxy sends the whole batch to its connection, anything
 * else runs here in a loop. callEach builds such a batch from one target and many argument lists.
 */
#include "platform/rpc/call_batch.h"

#include "platform/rpc/connection.h"

namespace quellon::rpc {

namespace {

Ref<Object> objectIn(const Variant& v) {
    const Variant& d = v.deref();
    return d.isObject() ? d.object() : nullptr;
}

// With fromCall 1, a fromArg of -1 takes the result of calls[1], and a fromArg of 0 takes what
// that call left in its args[0]. The earlier call must have run already, hence the index check. A
// failed call, an argument index out of range and a value that is no object all end in E_POINTER.
Ref<Object> earlierTarget(std::span<const BatchCall> calls, std::span<const BatchReply> replies, size_t index) {
    const BatchCall& c = calls[index];
    if (c.fromCall >= index) throw AutomationError(E_INVALIDARG, "A batched call's target must come from an earlier call");
    Ref<Object> target;
    if (!replies[c.fromCall].error) {
        const BatchCall& from = calls[c.fromCall];
        if (c.fromArg < 0) target = objectIn(replies[c.fromCall].result);
        else if (static_cast<size_t>(c.fromArg) < from.args.size()) target = objectIn(from.args[static_cast<size_t>(c.fromArg)]);
    }
    if (!target) throw AutomationError(E_POINTER, "The call that was to give the target of '" + c.name + "' gave no object");
    return target;
}

// The same calls one after the other, for objects of this process.
std::vector<BatchReply> callHere(std::span<BatchCall> calls) {
    std::vector<BatchReply> replies(calls.size());
    for (size_t i = 0; i < calls.size(); ++i) {
        BatchCall& c = calls[i];
        try {
            Ref<Object> target = c.target;
            if (!target) target = earlierTarget(calls, replies, i);
            replies[i].result = target->invokeByName(c.name, Method, c.args);
        } catch (const AutomationError& e) {
            // Kept in the reply so that the loop goes on; errors from earlierTarget land here too.
            replies[i].error = e;
        } catch (const std::exception& e) {
            replies[i].error = AutomationError(DISP_E_EXCEPTION, e.what());
        }
    }
    return replies;
}

}  // namespace

std::vector<BatchReply> callBatch(std::span<BatchCall> calls) {
    if (calls.empty()) return {};
    if (!calls.front().target) throw AutomationError(E_INVALIDARG, "A batch begins with a call on a known object");
    if (auto* proxy = dynamic_cast<Proxy*>(calls.front().target.get())) return proxy->connection()->callBatch(calls);
    return callHere(calls);
}

std::vector<BatchReply> callEach(Object& target, std::string_view name, std::span<std::vector<Variant>> argLists) {
    std::vector<BatchCall> calls(argLists.size());
    // Moving leaves the caller's lists empty until giveBack runs, which is why both the normal and
    // the throwing path call it.
    for (size_t i = 0; i < calls.size(); ++i) calls[i] = {Ref<Object>(&target), 0, -1, std::string(name), std::move(argLists[i])};
    // The argument lists come back to the caller, also when the batch throws.
    auto giveBack = [&] {
        for (size_t i = 0; i < calls.size(); ++i) argLists[i] = std::move(calls[i].args);
    };
    std::vector<BatchReply> replies;
    try {
        replies = callBatch(calls);
    } catch (...) {
        giveBack();
        throw;
    }
    giveBack();
    return replies;
}

}  // namespace quellon::rpc
