#pragma once
// A caption's text as both session generations look it up: in the localizer's
// current language, from a text manager of this process through its
// early-bound face, else by name. Components ask for one at every drawing.
#include <string>

#include "outside/services/text_lookup.h"
#include "platform/automation/api.h"
#include "platform/automation/link.h"
#include "platform/automation/variant.h"

// A session's captions, early-bound for the components of its process.
class QUELLON_API ISessionTexts {
public:
    // What the member getText answers.
    virtual std::string getText(const std::string& key) = 0;

protected:
    ~ISessionTexts() = default;
};

template <>
class quellon::ByName<ISessionTexts> final : public ISessionTexts {
public:
    explicit ByName(quellon::Object& o) : o_(o) {}
    std::string getText(const std::string& key) override {
        quellon::Variant args[1] = {key};
        return o_.invokeByName("getText", quellon::MethodOrGet, args).toText();
    }

private:
    quellon::Object& o_;
};

// The localizer's language, early-bound for the sessions of its process.
class QUELLON_API ILocalizerLanguage {
public:
    // What the property currentLanguage answers.
    virtual std::string currentLanguage() const = 0;

protected:
    ~ILocalizerLanguage() = default;
};

// language: the localizer's face, when it lives in this process; texts: the
// text manager's, likewise.
std::string sessionText(const std::string& key, const quellon::Variant& localizer, const ILocalizerLanguage* language,
                        const quellon::Variant& textManager, quellon::services::ITextLookup* texts);
