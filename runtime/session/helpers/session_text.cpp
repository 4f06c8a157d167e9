#include "runtime/session/helpers/session_text.h"

#include "platform/automation/member_cache.h"

using quellon::Variant;

std::string sessionText(const std::string& key, const Variant& localizer, const ILocalizerLanguage* language,
                        const Variant& textManager, quellon::services::ITextLookup* texts) {
    static thread_local quellon::MemberSlot currentLanguage("currentLanguage", quellon::PropertyGet);
    static thread_local quellon::MemberSlot getText("getText", quellon::MethodOrGet);
    Variant code = language ? Variant(language->currentLanguage())
                            : currentLanguage.invoke(quellon::objectOf(localizer, "getText"));
    if (texts) {
        std::string text;
        texts->textOf(key, code, text);
        return text;
    }
    Variant result = "";
    Variant args[3] = {key, std::move(code), Variant::byRef(result)};
    getText.invoke(quellon::objectOf(textManager, "getText"), args);
    return std::move(result).toText();
}
