#pragma once
// A caption's text as both session generations look it up: in the localizer's
// current language, from the text manager. Components ask for one at every
// drawing; both are reached through links, early-bound in this process.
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

// A localizer reached by name: its property currentLanguage.
template <>
class quellon::ByName<ILocalizerLanguage> final : public ILocalizerLanguage {
public:
    explicit ByName(Object& o) : o_(o) {}
    std::string currentLanguage() const override {
        Variant code = o_.invokeByName("currentLanguage", PropertyGet, {});
        // A language of none is asked for as the text manager reads Empty.
        return code.isEmpty() || code.isNull() ? std::string() : std::move(code).toText();
    }

private:
    Object& o_;
};

// Fails as a call by name on an empty link would.
std::string sessionText(const std::string& key, const quellon::Link<ILocalizerLanguage>& localizer,
                        const quellon::Link<quellon::services::ITextLookup>& texts);
