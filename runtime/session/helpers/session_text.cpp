#include "runtime/session/helpers/session_text.h"

#include "platform/automation/member_cache.h"

using quellon::Variant;

namespace {
// The members by name are kept per thread, and only looked for on the way by name.
Variant languageOf(const Variant& localizer, const ILocalizerLanguage* language) {
    if (language) return language->currentLanguage();
    static thread_local quellon::MemberSlot currentLanguage("currentLanguage", quellon::PropertyGet);
    return currentLanguage.invoke(quellon::objectOf(localizer, "getText"));
}
}  // namespace

std::string sessionText(const std::string& key, const Variant& localizer, const ILocalizerLanguage* language,
                        const Variant& textManager, quellon::services::ITextLookup* texts) {
    Variant code = languageOf(localizer, language);
    if (texts) {
        std::string text;
        texts->textOf(key, code, text);
        return text;
    }
    static thread_local quellon::MemberSlot getText("getText", quellon::MethodOrGet);
    Variant result = "";
    Variant args[3] = {key, std::move(code), Variant::byRef(result)};
    getText.invoke(quellon::objectOf(textManager, "getText"), args);
    return std::move(result).toText();
}
