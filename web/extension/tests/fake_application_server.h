#pragma once
// An application server of the tests: a holder whose applications, sessions and field tables answer a
// request as the extension asks for it, and call the test's hook at each step, where a test makes a
// call wait or hang. A session's page names its key and the calls it had, in their order.
#include <functional>
#include <string>

#include "platform/automation/object.h"

struct FakeServerHooks {
    // At a step of a request of key, before it is answered: "500" (the holder's GetApplication), "600"
    // (the application's GetSession), "650" (the session's CreateObject), "700" (its GetResponse).
    std::function<void(const std::string& key, const char* step)> at;
    // What the holder's ApplicationAnswers says of key.
    std::function<bool(const std::string& key)> answers;
};

quellon::Ref<quellon::Object> makeFakeHolder(FakeServerHooks hooks);
