/*
 * Runs the checks that come ahead of a shop command and holds the helpers that its commands share.
 * The constructor hands the command table to the frame and keeps the deliverable, which later
 * picks the support library, and the prologue, which decides what beforeMatch demands. Helpers
 * build filters and column lists for reads, then pick cells out of the two-dimensional results.
 * Bad input ends in fail with a text naming the parameter or user.
 */
#include "modules/shop/shop_module.h"

#include "modules/support/value_text.h"
#include "platform/text/casefold.h"

namespace quellon::modules::shop {

namespace {
const char* titleOf(Deliverable d) { return d == Deliverable::ISCNav20 ? "ISCNav20" : "ISCNav20a"; }
}  // namespace

ShopModule::ShopModule(Deliverable deliverable, std::string className, std::span<const CommandDef> commands,
                       Prologue prologue)
    : ModuleFrame({titleOf(deliverable), std::move(className), true}, commands),
      deliverable_(deliverable),
      prologue_(prologue) {}

// Key set commands pass unchecked. Fields is tested before KeySet, so a call lacking both is told
// about Fields.
void ShopModule::beforeMatch(CommandKind kind, CommandCall& call) {
    if (kind != CommandKind::Data || prologue_ == Prologue::None) return;
    requireFields(*this, call);
    if (prologue_ == Prologue::FieldsAndKeySet && shop().IsBlank(param(call, "KeySet")))
        fail("Parameter 'KeySet' cannot be empty");
}

// The static_cast in shop() relies on this being the shop's own CMLibrary, not the base class
// named in the return type.
std::unique_ptr<modules::CMLibrary> ShopModule::makeLibrary() { return std::make_unique<CMLibrary>(deliverable_); }

Variant filterRows(std::initializer_list<std::pair<int16_t, std::string>> rows) {
    std::vector<Variant> out;
    out.reserve(rows.size());
    for (const auto& [field, text] : rows) out.push_back(makeArray({field, text}));
    return makeArray(std::move(out));
}

Variant columnList(std::initializer_list<int16_t> fields) {
    std::vector<Variant> out(fields.begin(), fields.end());
    return makeArray(std::move(out));
}

std::string customerNumber(ShopModule& m) {
    std::string customer = textOf(m.shop().UserInfo("webusers.3"));
    // Trimming serves the blank test only; the number is returned with its spaces, unlike in
    // webUserCustomer.
    if (text::trimSpaces(customer).empty())
        fail("Customer number cannot be empty (user login name '" + textOf(m.shop().UserInfo("webusers.1")) + "')");
    return customer;
}

std::string webUserCustomer(ShopModule& m, const std::string& name) {
    CMLibrary& lib = m.shop();
    // The name is that one value, never filter syntax, and it must be the user's whole name.
    Variant user = m.readRecord(m.tableOf("Webusers"), filterRows({{1, lib.AsFilter(name)}}), columnList({1, 3}),
                                lib.GetKey("KeyW:1"));
    if (user.isEmpty()) return {};
    const SafeArray& u = user.array();
    // The comparison is exact, so a record whose name differs even in case counts as no user.
    if (textOf(u.at(u.lbound(1))) != name) return {};
    return std::string(text::trimSpaces(textOf(u.at(u.lbound(1) + 1))));
}

std::string prefixFilter(CMLibrary& lib, const Variant& typed) {
    std::string text = textOf(typed);
    return text.empty() ? std::string("*") : lib.AsFilter(text) + "*";
}

std::string containsFilter(const std::string& typed) {
    // The stand-in's literals quote only from their first character, so the
    // text cannot travel quoted after "@*"; a character the filter would read
    // as an operator, a wildcard or a range is matched as any one character.
    std::string safe = typed;
    for (size_t i = 0; i < safe.size(); ++i) {
        const char c = safe[i];
        const bool range = c == '.' && ((i + 1 < safe.size() && safe[i + 1] == '.') || (i > 0 && typed[i - 1] == '.'));
        if (range || std::string_view("|&()*?'@<>=").find(c) != std::string_view::npos) safe[i] = '?';
    }
    return "@*" + safe + "*";
}

bool booleanParam(const CommandCall& call, const char* name) {
    Variant value = ModuleFrame::param(call, name);
    if (value.type() == VarType::Bool) return value.toBool();
    // " true " passes as TRUE; an empty text matches nothing below and fails.
    std::string t = text::toUpper(text::trimSpaces(textOf(value)));
    if (t == "0" || t == "FALSE") return false;
    if (t == "-1" || t == "1" || t == "TRUE") return true;
    fail(std::string("Parameter '") + name + "' is not valid (value '" + t + "')");
}

void requireFields(ShopModule& m, CommandCall& call) {
    if (call.fields.isEmpty()) fail("Parameter 'Fields' cannot be empty");
    if (!call.fields.isArray() || call.fields.array().dims() != 1) fail("Parameter 'Fields' is not array");
    call.fields = m.lib().RefreshFields(call.fields);
}

Variant cell(CMLibrary& lib, const Variant& rows, int32_t r, const Variant& columns, int16_t field) {
    const SafeArray& a = rows.array();
    // Column yields an offset from zero, hence the added lower bound; the field must be among the
    // columns read.
    return a.at(r, a.lbound(2) + lib.Column(columns, field));
}

int32_t rowCount(const Variant& rows) {
    if (!rows.isArray()) return 0;
    const SafeArray& a = rows.array();
    // Both bounds are inclusive: 0 to 2 makes three rows.
    return a.ubound(1) - a.lbound(1) + 1;
}

}  // namespace quellon::modules::shop
