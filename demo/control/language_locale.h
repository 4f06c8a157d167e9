#pragma once
// How a language of the application writes numbers and dates, read off its record
// in the init values (the entries the localizer formats with), so that what a
// user typed on a page is read back in the page's own language. Every page the
// demo draws names its language in its token (page_tokens.h): a post is read in
// that language whatever another tab of the session switched to since.
#include <string>

#include "platform/automation/variant.h"
#include "platform/text/locale.h"

// The system locale with the language's decimal and grouping symbols and its date
// order; an entry the record lacks stays as the system writes it.
quellon::text::Locale languageLocale(const quellon::Variant& initList, const std::string& language);

// The session's language now, as its localizer holds it; empty without one.
std::string sessionLanguage(const quellon::Variant& localizer);

// The locales of a request: the one the page posted was drawn in, which what it
// posts is read in, and the one the next page is drawn in.
struct PageLocales {
    quellon::text::Locale posted, shown;
    bool changed = false;  // the language changed since the page posted was drawn
};
// posted empty: the request came from no page of ours, and is read in the language shown.
PageLocales pageLocales(const quellon::Variant& initList, const std::string& posted, const std::string& shown);
