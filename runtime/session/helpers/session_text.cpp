#include "runtime/session/helpers/session_text.h"

std::string sessionText(const std::string& key, const quellon::Link<ILocalizerLanguage>& localizer,
                        const quellon::Link<quellon::services::ITextLookup>& texts) {
    quellon::Variant code = localizer.need("getText").currentLanguage();
    std::string text;
    texts.need("getText").textOf(key, code, text);
    return text;
}
