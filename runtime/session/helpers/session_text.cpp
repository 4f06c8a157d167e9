#include "runtime/session/helpers/session_text.h"

#include "platform/automation/early_face.h"
#include "platform/automation/member_cache.h"

using quellon::Variant;

std::string sessionText(const std::string& key, const Variant& localizer, const Variant& textManager,
                        quellon::services::ITextLookup* texts) {
    static thread_local quellon::MemberSlot currentLanguage("currentLanguage", quellon::PropertyGet);
    static thread_local quellon::MemberSlot getText("getText", quellon::MethodOrGet);
    quellon::Object& l = quellon::objectOf(localizer, "getText");
    const ILocalizerLanguage* early = quellon::earlyFace<ILocalizerLanguage>(l);
    Variant language = early ? Variant(early->currentLanguage()) : currentLanguage.invoke(l);
    if (texts) {
        std::string text;
        texts->textOf(key, language, text);
        return text;
    }
    Variant result = "";
    Variant args[3] = {key, std::move(language), Variant::byRef(result)};
    getText.invoke(quellon::objectOf(textManager, "getText"), args);
    return std::move(result).toText();
}
