#pragma once
// The update company of the validation tests: the web user jdoe logged in,
// key definitions not in use, and the writes and deletions that reached the
// connector.
#include "modules/support/calendar.h"
#include "modules/validation/tests/validation_fixture.h"

namespace quellon::modules::testing {

class UpdateTest : public ValidationTest {
protected:
    UpdateTest() {
        company = "Upd";
        initList->add("Keys", "no");
        initList->add("Table36ToProcessField", "50000");
    }
    void SetUp() override {
        ValidationTest::SetUp();
        logIn("jdoe");
    }

    Variant update(const std::string& command, const std::vector<std::pair<const char*, Variant>>& params) {
        Ref<THTable> p = make<THTable>();
        for (const auto& [k, v] : params) p->add(k, v);
        return module->call("UpdateRecordSet", {command, Variant(p), Variant::nothing()});
    }
    // The writes and deletions that reached the connector since forget().
    std::vector<std::string> writes() const {
        std::vector<std::string> out;
        for (const std::string& c : calls())
            if (c.starts_with("Put") || c.starts_with("Delete")) out.push_back(c);
        return out;
    }
    std::string snapshot(std::initializer_list<int32_t> tables) const {
        std::string all;
        for (int32_t t : tables)
            for (const std::string& r : storeRows(t, "")) all += std::to_string(t) + ":" + r + "\n";
        return all;
    }
    // Today as the store tool writes dates.
    const std::string day = storeDay(today());
};

}  // namespace quellon::modules::testing
