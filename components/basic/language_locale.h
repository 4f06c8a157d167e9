#pragma once
// How a language of the application writes numbers and dates, read off its record
// in the init values (the entries the localizer formats with), so that what a
// user typed on a page is read back in the page's own language.
#include <string>

#include "platform/automation/variant.h"
#include "platform/text/locale.h"

// The system locale with the language's decimal and grouping symbols and its date
// order; an entry the record lacks stays as the system writes it.
quellon::text::Locale languageLocale(const quellon::Variant& initList, const std::string& language);

// The locales of a request: the one the page posted was drawn in, which what it
// posts is read in, and the one the next page is drawn in (the localizer's
// postLanguage and currentLanguage); both the system's without a localizer.
struct PageLocales {
    quellon::text::Locale posted, shown;
    bool changed = false;  // the language changed since the page posted was drawn
};
PageLocales pageLocales(const quellon::Variant& localizer, const quellon::Variant& initList);
// Whether the language changed since the page posted was drawn: asked at every request, so
// without reading the languages' records.
bool languageChanged(const quellon::Variant& localizer);
