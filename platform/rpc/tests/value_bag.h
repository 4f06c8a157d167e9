/*
 * Keeps a list of variants that callers grow and read by member name, and turns it into one array
 * variant and back. What saveValue writes is what loadValue expects, so the two must change
 * together.
 */
#pragma once
// A value object for the cross-process tests: a list that travels by value.
#include "platform/automation/by_value.h"
#include "platform/automation/classinfo.h"

namespace quellon::rpctest {

class Bag final : public Object, public ByValue {
public:
    static const ClassInfo& staticClassInfo() {
        static const ClassInfo info = ClassInfo::of<Bag>("QuellonRpcTest.Bag", "{5E0C3B71-3F2A-4B8E-9C61-0A7D2E4F1B03}", "TBag")
                                          .method("add", 1, &Bag::add)
                                          .get("count", 2, &Bag::count)
                                          .method("item", 3, &Bag::item);
        return info;
    }
    const ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }

    Variant saveValue() const override { return Variant(SafeArray::of(items_)); }
    void loadValue(const Variant& state) override {
        // Checked before items_ is touched, so a refused state leaves the old list intact.
        if (!state.isArray()) throw AutomationError(E_INVALIDARG, "not a saved bag");
        items_ = state.array().elements();
    }

private:
    void add(const Variant& v) { items_.push_back(v); }
    int32_t count() { return static_cast<int32_t>(items_.size()); }
    // A negative index becomes a huge size_t, so at() throws for it too.
    Variant item(int32_t i) { return items_.at(static_cast<size_t>(i)); }

    std::vector<Variant> items_;
};

}  // namespace quellon::rpctest
