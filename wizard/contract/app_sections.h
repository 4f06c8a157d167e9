#pragma once
// The fixed sections of a web application's initialization file that the
// setup plug-ins write alike, each line without its line end.
#include <string>
#include <vector>

namespace quellon::wizard {

// [Objects] with the six global objects (log named after the application key),
// an empty line, [Template] with the style sheet "<appKey>.css" titled
// `title`, an empty line, and [Locales] with the CZ, DE and EN blocks, each
// followed by an empty line.
std::vector<std::string> objectsTemplateLocales(const std::string& appKey, const std::string& title);

// [ISConnector] and [NF20Gateway], each followed by an empty line.
std::vector<std::string> connectorSections();

}  // namespace quellon::wizard
