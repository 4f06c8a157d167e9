#pragma once
// The shop's modules on the fixture company "Eshop" (fixtures/shop.manifest),
// read and written through the real connector pool and its connector process,
// with a recording log manager and the init values the e-shop setup writes.
#include <gmock/gmock.h>

#include <functional>
#include <string>
#include <vector>

#include "lib/htable.h"
#include "modules/shop/shop_classes.h"
#include "modules/support/tests/support_doubles.h"

namespace quellon::modules::testing {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// A QApLib.HTable from pairs.
Variant table(std::initializer_list<std::pair<const char*, Variant>> entries);
// A list of texts as a one-dimensional array from 0.
Variant ids(std::initializer_list<const char*> texts);
// A basket: a field table with the columns Item and Quantity.
Variant basket(std::initializer_list<std::pair<const char*, Variant>> lines);
// Numbers shown as plain figures ("12.5"), rows joined by ";", cells by ",".
std::string figures(const Variant& v);

// The connector service as a module meets it when a write's answer does not come: every member is
// answered, but the write's, which runs the test's function instead (sets the Ret, or throws).
class UnansweredWrite final : public Object {
public:
    UnansweredWrite(Ref<Object> service, std::string member, std::function<void(Args)> write)
        : service_(std::move(service)), member_(std::move(member)), write_(std::move(write)) {}
    DispId dispIdOf(std::string_view name) const override { return service_->dispIdOf(name); }
    Variant invokeByName(std::string_view name, CallKind kind, Args args) override {
        if (name != member_) return service_->invokeByName(name, kind, args);
        write_(args);
        return Variant();
    }

private:
    Ref<Object> service_;
    std::string member_;
    std::function<void(Args)> write_;
};

class ShopFixture : public ::testing::Test {
protected:
    ShopFixture();
    ~ShopFixture() override;

    // A module bound to this fixture's globals; the fixture terminates it at the end, as the host does.
    template <class T>
    Ref<T> module() {
        Ref<T> m = make<T>();
        m->put("Globals", Variant(globals));
        made_.emplace_back(m.get());
        return m;
    }
    // The user's information as the host keeps it after his login.
    void loggedIn(const char* login, const char* customer, const char* location = "BLUE", const char* language = "");
    // Every record of a table that matches the filters, through the pool.
    Variant readBack(int32_t table, std::initializer_list<std::pair<int32_t, const char*>> filters,
                     std::initializer_list<int32_t> columns);
    // The log lines "level|source|text", without the modules' initialisation lines.
    std::vector<std::string> logged() const;
    // The thread's error description after the last member.
    static std::string errorText();

    Ref<Object> service;
    Ref<RecordingLog> log = make<RecordingLog>();
    Ref<THTable> initList = make<THTable>();
    Ref<THTable> userInfo = make<THTable>();
    Ref<THTable> globals = make<THTable>();

private:
    std::vector<Ref<Object>> made_;
};

}  // namespace quellon::modules::testing
