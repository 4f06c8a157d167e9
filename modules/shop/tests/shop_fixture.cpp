#include "modules/shop/tests/shop_fixture.h"

#include <charconv>

#include "lib/ftable.h"
#include "modules/support/tests/price_pool.h"
#include "modules/support/value_text.h"
#include "platform/automation/error.h"
#include "platform/automation/factory.h"

namespace quellon::modules::testing {

namespace {

class PoolEnvironment : public ::testing::Environment {
public:
    void TearDown() override { PricePool::shutDown(); }
};
[[maybe_unused]] ::testing::Environment* const poolEnvironment =
    ::testing::AddGlobalTestEnvironment(new PoolEnvironment);

// The init values of the e-shop's setup.
const std::pair<const char*, const char*> ShopInitValues[] = {
    {"Webusers", "50005"},     {"Keys", "use"},           {"NaviNo", "No"},          {"NaviYes", "Yes"},
    {"LocationCode", "BLUE"},  {"LocationFilter", "BLUE|''"}, {"OrdSeries", "SHOP-ORD"}, {"InvSeries", "S-INV"},
    {"ShpSeries", "S-SHP"},    {"ShpMethod", "POST"},     {"ShpAgent", "DHL"},       {"ShpPickup", "PICKUP"},
    {"KeyW:1", "1"},           {"KeyW:1-2", "1"},         {"Key18:1", "1"},          {"Key36:1-2-3", "1,2,3"},
    {"Key36:1-3", "1,3"},      {"Key37:1-3", "1,3,4"},    {"Key37:1-3-4", "1,3,4"},  {"Key112:2-3", "3"},
    {"Key112:3", "3"},         {"Key113:3", "3,4"},       {"Key113:3-4", "3,4"},     {"Key27:1-54", "1"},
    {"Key27:1-3-54", "1"},     {"Key27:11-1-3-54", "11"}, {"Key27:11-1-54", "11"},   {"Key27:1", "1"},
    {"Key30:1-5400-2-3", "1,5400,2"}, {"Key30:1-5400-2", "1,5400,2"}, {"Key94:", "1"}, {"Key27:1-67", "1"},
    {"Key14:1", "1"},          {"Key222:1", "1,2"},       {"Discount", "0"},
    {"Key279:1-2-3-5-6", "1,2,3"}, {"Key279:1-2-3-7-5-6", "1,2,3"},
    // The unit words of the date formulas.
    {"Current", "C"},          {"Day", "D"},              {"WeekDay", "WD"},         {"Week", "W"},
    {"Month", "M"},            {"Quarter", "Q"},          {"Year", "Y"},
};

}  // namespace

Variant table(std::initializer_list<std::pair<const char*, Variant>> entries) {
    Ref<THTable> t = make<THTable>();
    for (const auto& [k, v] : entries) t->add(k, v);
    return Variant(t);
}

Variant ids(std::initializer_list<const char*> texts) {
    std::vector<Variant> v(texts.begin(), texts.end());
    return makeArray(std::move(v));
}

Variant basket(std::initializer_list<std::pair<const char*, Variant>> lines) {
    Ref<TFTable> t = make<TFTable>();
    t->defineColumns(ids({"Item", "Quantity"}));
    for (const auto& [item, quantity] : lines) t->add(makeArray({item, quantity}));
    return Variant(t);
}

std::string figures(const Variant& v) {
    if (v.isEmpty()) return "<empty>";
    if (!v.isArray()) return v.toText();
    auto text = [](const Variant& x) {
        if (x.isEmpty()) return std::string("<empty>");
        if (x.type() == VarType::Bool) return std::string(x.toBool() ? "true" : "false");
        if (!x.isNumeric()) return x.toText();
        char buf[64];
        auto [end, ec] = std::to_chars(buf, buf + sizeof buf, x.toR8());
        return std::string(buf, end);
    };
    std::string out;
    const SafeArray& a = v.array();
    if (a.dims() == 1) {
        for (int32_t i = a.lbound(1); i <= a.ubound(1); ++i) out += (i > a.lbound(1) ? "," : "") + text(a.at(i));
        return out;
    }
    for (int32_t r = a.lbound(1); r <= a.ubound(1); ++r) {
        if (r > a.lbound(1)) out += ";";
        for (int32_t c = a.lbound(2); c <= a.ubound(2); ++c) out += (c > a.lbound(2) ? "," : "") + text(a.at(r, c));
    }
    return out;
}

ShopFixture::ShopFixture() {
    registerClassObject(THTable::staticClassInfo());
    service = PricePool::service("Eshop");
    globals->add("LogManager", log);
    globals->add("NF20Gateway", service);
    globals->add("InitList", initList);
    globals->add("UserInfo", userInfo);
    for (const auto& [name, value] : ShopInitValues) initList->add(name, value);
}

ShopFixture::~ShopFixture() {
    // A module holds itself through its library until Terminate.
    for (Ref<Object>& module : made_) module->call("Terminate");
    revokeClassObject(THTable::staticClassInfo());
}

void ShopFixture::loggedIn(const char* login, const char* customer, const char* location, const char* language) {
    userInfo->add("webusers.1", login);
    userInfo->add("webusers.3", customer);
    userInfo->add("webusers.5", location);
    userInfo->add("18.24", language);
}

Variant ShopFixture::readBack(int32_t t, std::initializer_list<std::pair<int32_t, const char*>> filters,
                              std::initializer_list<int32_t> columns) {
    std::vector<Variant> rows;
    for (const auto& [f, text] : filters) rows.push_back(makeArray({f, text}));
    std::vector<Variant> cols(columns.begin(), columns.end());
    Variant result, ret;
    service->call("GetRecordsetCols", {t, makeArray(std::move(rows)), makeArray(std::move(cols)),
                                       Variant::byRef(result), Variant(), Variant::byRef(ret)});
    EXPECT_EQ(ret.toI4(), 0);
    return result;
}

std::vector<std::string> ShopFixture::logged() const {
    std::vector<std::string> out;
    for (const std::string& l : log->lines)
        if (!l.ends_with("' initialized")) out.push_back(l);
    return out;
}

std::string ShopFixture::errorText() {
    const std::optional<ErrorInfo>& info = errorInfo();
    return info ? info->description : std::string();
}

}  // namespace quellon::modules::testing
