/*
 * Reads and writes single elements of a held array and publishes some of them as named properties.
 * A call by name or id lands in getAt or putAt for a fixed index, which go on to element and
 * setElement. The whole array passes through data, which takes the id after the last named
 * element.
 */
#include "lib/http_views.h"

using quellon::AutomationError;
using quellon::ClassInfo;
using quellon::Variant;

Variant HTTPView::element(int32_t index) const {
    if (!held_.isArray()) throw AutomationError(quellon::DISP_E_TYPEMISMATCH, "The view holds no array");
    return held_.array().at(index);
}

void HTTPView::setElement(int32_t index, const Variant& value) {
    if (!held_.isArray()) throw AutomationError(quellon::DISP_E_TYPEMISMATCH, "The view holds no array");
    // The reference points into the held array, so the assignment below changes the view itself.
    // An index outside the array fails here, before anything is written.
    Variant& slot = held_.mutableArray().at(index);
    slot = value.deref();
}

// The property with dispatch id k reads and writes element k - 1; data comes last.
#define VIEW_PROPERTY(Class, name, k) .get(name, k, &Class::getAt<k - 1>).put(name, k, &Class::putAt<k - 1>)

// Ids 1 to 13 stand for elements 0 to 12, so pathInfo with id 11 is element 10. Elements from 13
// on have no property here and are reached through item or data.
const ClassInfo& THTTPRequest::staticClassInfo() {
    static const ClassInfo info =
        ClassInfo::of<THTTPRequest>("QApLib.HTTPRequest", "{3C242965-6327-4A73-ABB4-D6409E22EF38}", "THTTPRequest")
            VIEW_PROPERTY(THTTPRequest, "content", 1) VIEW_PROPERTY(THTTPRequest, "contentEncoding", 2)
            VIEW_PROPERTY(THTTPRequest, "contentFields", 3) VIEW_PROPERTY(THTTPRequest, "contentLength", 4)
            VIEW_PROPERTY(THTTPRequest, "contentType", 5) VIEW_PROPERTY(THTTPRequest, "contentVersion", 6)
            VIEW_PROPERTY(THTTPRequest, "cookie", 7) VIEW_PROPERTY(THTTPRequest, "cookieFields", 8)
            VIEW_PROPERTY(THTTPRequest, "method", 9) VIEW_PROPERTY(THTTPRequest, "methodType", 10)
            VIEW_PROPERTY(THTTPRequest, "pathInfo", 11) VIEW_PROPERTY(THTTPRequest, "query", 12)
            VIEW_PROPERTY(THTTPRequest, "queryFields", 13)
            .get("data", 14, &THTTPRequest::data)
            .put("data", 14, &THTTPRequest::setData);
    return info;
}

// The ids hold for this class alone: contentLength is 3 here but 4 in the request.
const ClassInfo& THTTPResponse::staticClassInfo() {
    static const ClassInfo info =
        ClassInfo::of<THTTPResponse>("QApLib.HTTPResponse", "{8C4C66E6-FE4D-4E3C-857F-CA16016445D6}", "THTTPResponse")
            VIEW_PROPERTY(THTTPResponse, "content", 1) VIEW_PROPERTY(THTTPResponse, "contentEncoding", 2)
            VIEW_PROPERTY(THTTPResponse, "contentLength", 3) VIEW_PROPERTY(THTTPResponse, "contentStream", 4)
            VIEW_PROPERTY(THTTPResponse, "contentType", 5) VIEW_PROPERTY(THTTPResponse, "contentVersion", 6)
            VIEW_PROPERTY(THTTPResponse, "cookies", 7) VIEW_PROPERTY(THTTPResponse, "statusCode", 8)
            .get("data", 9, &THTTPResponse::data)
            .put("data", 9, &THTTPResponse::setData);
    return info;
}
