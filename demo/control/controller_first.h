#pragma once
// Every post acts once only because the controller hears it before any other
// component: it empties the post of a page not to be taken before anyone has
// read it. The session hands a post down the focus root's template in order,
// and the pages within it after whatever comes first there, so the controller
// must be the first component of that template, directly or as the first of a
// panel (the bar) that comes first. That order lives in the templates alone;
// this reads it.
#include <functional>
#include <memory>
#include <optional>
#include <string>

// A template's text by name (null when there is none).
using TemplateSource = std::function<std::shared_ptr<const std::string>(const std::string&)>;

// Why the focus root ("main.main": the panel and its template) would hand a
// post to another component before the controller; nothing when its template
// begins with it. A root without a template holds nothing to post.
std::optional<std::string> rootNotOpenedBy(const std::string& controller, const std::string& root, const TemplateSource& templateOf);
