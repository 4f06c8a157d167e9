/*
 * Builds the locale that numbers and dates are read and written with, starting from the system's
 * and overriding it with the language's entries in the init values. pageLocales does this for the
 * page posted and the page to be drawn.
 */
#include "demo/control/language_locale.h"

#include <algorithm>

#include "components/basic/comp_helpers.h"

using quellon::Variant;

quellon::text::Locale languageLocale(const Variant& initList, const std::string& language) {
    quellon::text::Locale locale = quellon::text::systemLocale();
    if (!initList.isObject() || !initList.object()) return locale;
    auto entry = [&](const char* key) {
        const Variant v = tableValue(initList, language + key);
        return v.isEmpty() || v.isNull() ? std::string() : v.toText();
    };
    const std::string decimal = entry(".DecimalSymbol"), group = entry(".GroupingSymbol"), date = entry(".DateFormat");
    // Only a single byte can serve as separator; a longer or missing entry leaves the system's.
    if (decimal.size() == 1) locale.decimalSeparator = decimal[0];
    // The lists group with a space that does not break; a user types a plain one.
    if (group == "&nbsp;") locale.groupSeparator = ' ';
    else if (group.size() == 1) locale.groupSeparator = group[0];
    // The records write the month as m, the reader as M.
    if (!date.empty()) {
        // For example, dd/mm/yyyy becomes dd/MM/yyyy.
        locale.shortDate = date;
        std::replace(locale.shortDate.begin(), locale.shortDate.end(), 'm', 'M');
    }
    return locale;
}

std::string sessionLanguage(const Variant& localizer) {
    const Variant& loc = localizer.deref();
    if (!loc.isObject() || !loc.object()) return {};
    return loc.object()->get("currentLanguage").toText();
}

PageLocales pageLocales(const Variant& initList, const std::string& posted, const std::string& shown) {
    PageLocales l;
    l.shown = languageLocale(initList, shown);
    l.changed = !posted.empty() && posted != shown;
    // With no posted language, or the same one, the shown locale is reused, so posted is filled in
    // every case.
    l.posted = l.changed ? languageLocale(initList, posted) : l.shown;
    return l;
}
