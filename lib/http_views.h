/*
 * Both classes keep their array in a private HTTPView base and differ in the interface they
 * implement and the properties they publish. Callers reach an element by index through item and
 * setItem, or by property through the getAt and putAt templates, and both ways end in the same two
 * base methods.
 */
#pragma once
// THTTPRequest and THTTPResponse: typed views over the request and response
// arrays. A view holds a copy of its array and checks nothing about its shape.
#include "lib/ihttp.h"
#include "platform/automation/classinfo.h"

class HTTPView {
public:
    quellon::Variant viewData() const { return held_; }
    // A value that is not an array is accepted too; the failure comes later, when an element is
    // read or written.
    void setViewData(const quellon::Variant& value) { held_ = value.deref(); }
    quellon::Variant element(int32_t index) const;
    void setElement(int32_t index, const quellon::Variant& value);

private:
    quellon::Variant held_;
};

class THTTPRequest final : public quellon::Object, public IHTTPRequest, private HTTPView {
public:
    static const quellon::ClassInfo& staticClassInfo();
    const quellon::ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }

    quellon::Variant data() override { return viewData(); }
    void setData(const quellon::Variant& value) override { setViewData(value); }
    quellon::Variant item(int32_t index) override { return element(index); }
    void setItem(int32_t index, const quellon::Variant& value) override { setElement(index, value); }

private:
    // The index is a template argument so that each property has a member function of its own
    // without an index parameter: getAt<0> reads element 0.
    template <int32_t K>
    quellon::Variant getAt() {
        return element(K);
    }
    template <int32_t K>
    void putAt(const quellon::Variant& v) {
        setElement(K, v);
    }
};

class THTTPResponse final : public quellon::Object, public IHTTPResponse, private HTTPView {
public:
    static const quellon::ClassInfo& staticClassInfo();
    const quellon::ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }

    quellon::Variant data() override { return viewData(); }
    void setData(const quellon::Variant& value) override { setViewData(value); }
    quellon::Variant item(int32_t index) override { return element(index); }
    void setItem(int32_t index, const quellon::Variant& value) override { setElement(index, value); }

private:
    template <int32_t K>
    quellon::Variant getAt() {
        return element(K);
    }
    template <int32_t K>
    void putAt(const quellon::Variant& v) {
        setElement(K, v);
    }
};
