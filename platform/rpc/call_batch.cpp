#include "platform/rpc/call_batch.h"

#include "platform/rpc/connection.h"

namespace quellon::rpc {

std::vector<BatchReply> callEach(Object& target, std::string_view name, std::span<std::vector<Variant>> argLists) {
    if (auto* proxy = dynamic_cast<Proxy*>(&target)) return proxy->connection()->callEach(proxy->remoteId(), name, argLists);
    std::vector<BatchReply> replies(argLists.size());
    for (size_t i = 0; i < argLists.size(); ++i) {
        try {
            replies[i].result = target.invokeByName(name, Method, argLists[i]);
        } catch (const AutomationError& e) {
            replies[i].error = e;
        } catch (const std::exception& e) {
            replies[i].error = AutomationError(DISP_E_EXCEPTION, e.what());
        }
    }
    return replies;
}

}  // namespace quellon::rpc
