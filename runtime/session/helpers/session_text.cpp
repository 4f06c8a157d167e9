/*
 * Finds a text by first asking the localizer for its language and then the text manager for the
 * key in that language. Each of the two steps uses the direct interface when its pointer is given
 * and otherwise calls by member name, so one may be direct and the other not.
 */
#include "runtime/session/helpers/session_text.h"


using quellon::Variant;

namespace {
// Early-bound when the localizer lives in this process, else by name.
Variant languageOf(const Variant& localizer, const ILocalizerLanguage* language) {
    if (language) return language->currentLanguage();
    return quellon::objectOf(localizer, "getText").invokeByName("currentLanguage", quellon::PropertyGet, {});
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
    Variant result = "";
    // The text comes back through the third argument, so the call's own return value is not used.
    Variant args[3] = {key, std::move(code), Variant::byRef(result)};
    quellon::objectOf(textManager, "getText").invokeByName("getText", quellon::MethodOrGet, args);
    return std::move(result).toText();
}
