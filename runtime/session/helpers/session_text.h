#pragma once
// A caption's text as both session generations look it up: in the localizer's
// current language, from a text manager of this process through its
// early-bound face, else by name. Components ask for one at every drawing.
#include <string>

#include "outside/services/text_lookup.h"
#include "platform/automation/variant.h"

std::string sessionText(const std::string& key, const quellon::Variant& localizer, const quellon::Variant& textManager,
                        quellon::services::ITextLookup* texts);
