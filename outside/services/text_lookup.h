#pragma once
// The text manager's early-bound face, for callers in its process that ask
// for a text at every caption of a page: no call by name, no variants.
#include <string>
#include <utility>

#include "platform/automation/link.h"
#include "platform/automation/object.h"

namespace quellon::services {

class QUELLON_API ITextLookup {
public:
    // As getText: the key's text in that language (or the default language,
    // or before any section) into text, and true; the key itself and false
    // when it has none.
    virtual bool textOf(const std::string& key, const quellon::Variant& language, std::string& text) = 0;

protected:
    ~ITextLookup() = default;
};

}  // namespace quellon::services

// A text manager reached by name: getText with the text as its out-parameter.
template <>
class quellon::ByName<quellon::services::ITextLookup> final : public quellon::services::ITextLookup {
public:
    explicit ByName(Object& o) : o_(o) {}
    bool textOf(const std::string& key, const Variant& language, std::string& text) override {
        Variant result = "";
        Variant args[3] = {key, language, Variant::byRef(result)};
        const bool found = o_.invokeByName("getText", MethodOrGet, args).toBool();
        text = std::move(result).toText();
        return found;
    }

private:
    Object& o_;
};
