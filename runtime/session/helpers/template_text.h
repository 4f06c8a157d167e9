#pragma once
// A template's text as both session generations fetch it, with the lines they
// log when the manager has none or hands an empty one (source names the
// caller in them).
#include <cstdint>
#include <memory>
#include <string>

#include "outside/services/template_texts.h"

// log(level, source, text) writes a line. Null when there is no such
// template; an empty text comes as it is.
template <class Log>
std::shared_ptr<const std::string> templateTextOf(quellon::services::ITemplateTexts& manager, const std::string& name,
                                                  const char* source, Log&& log) {
    std::shared_ptr<const std::string> text = manager.sharedTemplate(name);
    if (!text) log(3, source, "Cannot get template (TemplateName: " + name + ")");
    else if (text->empty()) log(2, source, "Empty template (TemplateName: " + name + ")");
    return text;
}
