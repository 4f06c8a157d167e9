#pragma once
// Every post acts once only because the controller hears it before any other
// component: it empties the post of a page not to be taken before anyone has
// read it. The session hands a post down a page's template in order, so the
// controller must be the first component of every page it serves, directly or
// as the first of a panel (the bar) that comes first. That order lives in the
// templates alone; this reads it.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// A template's text by name (null when there is none).
using TemplateSource = std::function<std::shared_ptr<const std::string>(const std::string&)>;

// Why a page of pages ("catalog.catalog": the panel and its template) would
// hand a post to another component before the controller; nothing when every
// page begins with it. A page without a template holds nothing to post.
std::optional<std::string> pageNotOpenedBy(const std::string& controller, const std::vector<std::string>& pages,
                                           const TemplateSource& templateOf);
