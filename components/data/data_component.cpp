#include "components/data/data_component.h"

#include "lib/ihtable.h"
#include "platform/text/html.h"

using quellon::Variant;

void TDataComponent::initData(const Variant& globals, const std::string& name) {
    initNames(globals, name);
    initList_ = tableValue(globals_, "initList");
}

Variant TDataComponent::componentNamed(const std::string& name) { return session().call("getComponent", {name}); }

Variant TDataComponent::parentComponent() { return session().call("getParentComponent", {name_}); }

void TDataComponent::appendRowTag(std::string& out, const Variant& tagParams) {
    out += "<tr";
    if (assigned(tagParams)) {
        quellon::Object& params = *tagParams.deref().object();
        // Every row of a page has its tag written: early-bound when the table lives here.
        IHTable* early = earlyTable(params);
        const int32_t n = early ? early->count() : params.call("count").toI4();
        for (int32_t i = 0; i < n; ++i) {
            out += ' ';
            out += early ? early->getKeyByIndex(i) : params.call("getKeyByIndex", {i}).toText();
            out += '=';
            out += variantToText(early ? early->getValueByIndex(i) : params.call("getValueByIndex", {i}));
        }
    }
    out += '>';
}

IHTable* TDataComponent::TableFace::of(quellon::Object& table) noexcept {
    // The face sits at the same offset in every object of one complete type.
    const std::type_info& type = typeid(table);
    if (&type != type_) {
        IHTable* face = quellon::query<IHTable>(&table);
        found_ = face != nullptr;
        offset_ = found_ ? reinterpret_cast<char*>(face) - reinterpret_cast<char*>(&table) : 0;
        type_ = &type;
        return face;
    }
    return found_ ? reinterpret_cast<IHTable*>(reinterpret_cast<char*>(&table) + offset_) : nullptr;
}

std::string TDataComponent::messageOf(const std::exception& e) { return e.what(); }

Variant pageValue(const Variant& value, const Variant& blobStorage, bool& sawBytes) {
    const Variant& v = value.deref();
    if (v.isText()) return quellon::text::escapeHtml(v.text());
    if (!v.isBytes()) return v;
    sawBytes = true;
    Variant bytes = v;
    std::string address = quellon::objectOf(blobStorage, "makeBlobFile").call("makeBlobFile", {Variant::byRef(bytes)}).toText();
    if (address.empty()) return std::string();
    std::string tag = "<img src=\"";
    quellon::text::appendEscapedHtml(tag, address);
    tag += "\" border=\"0\">";
    return tag;
}
