#pragma once
// The shop's library bound to the module of LibraryTest, whose connector is
// reached through a proxy that counts the calls.
#include <functional>
#include <string>
#include <vector>

#include "modules/support/shop_library.h"
#include "modules/support/tests/support_doubles.h"

namespace quellon::modules::testing {

// Passes every call on to its target (the connector double or the real
// service) and counts the calls by member.
class ConnectorProxy final : public Object {
public:
    explicit ConnectorProxy(Ref<Object> target) : target_(std::move(target)) {}
    DispId dispIdOf(std::string_view name) const override { return target_->dispIdOf(name); }
    Variant invoke(DispId id, CallKind kind, Args args) override {
        calls.push_back("#" + std::to_string(id));
        return target_->invoke(id, kind, args);
    }
    Variant invokeByName(std::string_view name, CallKind, Args args) override {
        calls.emplace_back(name);
        if (answer && answer(name, args)) return {};
        return forward(name, args);
    }
    Variant forward(std::string_view name, Args args) { return target_->invokeByName(name, Method, args); }
    std::vector<std::string> calls;
    // When set and answering true, it has answered the call itself (it may
    // forward first and change what came back).
    std::function<bool(std::string_view member, Args args)> answer;

private:
    Ref<Object> target_;
};

class ShopTest : public LibraryTest {
protected:
    ShopTest() { globals->add("NF20Gateway", proxy); }
    void bindShop() {
        ASSERT_TRUE(shop.SetParent(module));
        log->lines.clear();
    }

    Ref<ConnectorProxy> proxy = make<ConnectorProxy>(Ref<Object>(connector));
    shop::CMLibrary shop{shop::Deliverable::ISCNav20};
};

}  // namespace quellon::modules::testing
