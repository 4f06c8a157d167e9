// A tiny in-process server that the factory tests load by progID.
#include "platform/automation/factory.h"

namespace {

// Each instance counts from 0. The progID and class id must match the constants in the factory
// tests, which also call these members by name.
class Counter final : public quellon::Object {
public:
    static const quellon::ClassInfo& staticClassInfo() {
        static const quellon::ClassInfo info =
            quellon::ClassInfo::of<Counter>("QuellonTest.Counter", "{2B24EFE6-AD4C-4967-9ED4-1E60E1CE28C4}", "TCounter")
                .method("increment", 1, &Counter::increment)
                .get("value", 2, &Counter::value);
        return info;
    }
    const quellon::ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }

private:
    void increment(int32_t by) { value_ += by; }
    int32_t value() const { return value_; }
    int32_t value_ = 0;
};

}  // namespace

// Gives the library its entry points, such as the DllRegisterServer that the tests look up, for
// this one class.
QUELLON_INPROC_SERVER(&Counter::staticClassInfo())
