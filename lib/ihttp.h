#pragma once
// Early-bound interfaces of the request and response views. The named
// accessors read and write the element of the held array at the listed index.
#include <array>
#include <string_view>

#include "platform/automation/error.h"
#include "platform/automation/link.h"
#include "platform/automation/object.h"

class QUELLON_API IHTTPView {
public:
    virtual quellon::Variant data() = 0;
    virtual void setData(const quellon::Variant& value) = 0;
    // The element at that absolute index of the held array; a view without an
    // array, or an index outside it, fails with an automation error.
    virtual quellon::Variant item(int32_t index) = 0;
    virtual void setItem(int32_t index, const quellon::Variant& value) = 0;

protected:
    ~IHTTPView() = default;
};

class QUELLON_API IHTTPRequest : public IHTTPView {
public:
    enum Index : int32_t {
        Content = 0, ContentEncoding, ContentFields, ContentLength, ContentType, ContentVersion, Cookie, CookieFields,
        Method, MethodType, PathInfo, Query, QueryFields, Accept, Authorization, CacheControl, Connection, Reserved17,
        Referer, From, Host, PathTranslated, ServerProtocol, RemoteAddr, RemoteHost, ServerPort, Title, Url, UserAgent,
        Size
    };

protected:
    ~IHTTPRequest() = default;
};

// A request of another process or class: the elements it names are read and
// written by their names, the others in its data.
template <>
class quellon::ByName<IHTTPRequest> final : public IHTTPRequest {
public:
    explicit ByName(quellon::Object& o) : o_(o) {}
    quellon::Variant data() override { return o_.invokeByName("data", quellon::PropertyGet, {}); }
    void setData(const quellon::Variant& value) override { o_.put("data", value.deref()); }
    quellon::Variant item(int32_t index) override {
        if (index >= 0 && static_cast<size_t>(index) < names.size())
            return o_.invokeByName(names[static_cast<size_t>(index)], quellon::PropertyGet, {});
        return heldArray().array().at(index);
    }
    void setItem(int32_t index, const quellon::Variant& value) override {
        if (index >= 0 && static_cast<size_t>(index) < names.size())
            return o_.put(names[static_cast<size_t>(index)], value.deref());
        quellon::Variant held = heldArray();
        held.mutableArray().at(index) = value.deref();
        setData(held);
    }

private:
    static constexpr std::array<std::string_view, QueryFields + 1> names = {
        "content", "contentEncoding", "contentFields", "contentLength", "contentType", "contentVersion", "cookie",
        "cookieFields", "method", "methodType", "pathInfo", "query", "queryFields"};
    quellon::Variant heldArray() {
        quellon::Variant held = data();
        if (!held.isArray()) throw quellon::AutomationError(quellon::DISP_E_TYPEMISMATCH, "The view holds no array");
        return held;
    }
    quellon::Object& o_;
};

class QUELLON_API IHTTPResponse : public IHTTPView {
public:
    enum Index : int32_t {
        Content = 0, ContentEncoding, ContentLength, ContentStream, ContentType, ContentVersion, Cookies, StatusCode, Size
    };

protected:
    ~IHTTPResponse() = default;
};
