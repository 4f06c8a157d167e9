#pragma once
// A component as the drawing of a page sees it: whether it shows, how often
// it repeats, which repeat is drawn, its answer to each tag of its template
// and its text when it has none. A class of this process offers this face
// only where its table binds "visible", "repeatCount", "repeatIndex" (put),
// "onHTMLTag", "getResponse" and "getResponseRepeat" to these same
// functions; any other component is drawn through ByName<IComponentDrawing>,
// by those member names.
#include <cstdint>
#include <string>

#include "platform/automation/classinfo.h"
#include "platform/automation/link.h"

class QUELLON_API IComponentDrawing {
public:
    virtual bool visible() = 0;
    virtual int32_t repeatCount() const = 0;
    virtual void setRepeatIndex(const std::string& index) = 0;
    // The tag's replacement goes in and comes back through replaceText.
    virtual void onHTMLTag(const std::string& tagString, const quellon::Variant& tagParams,
                           quellon::InOut<std::string> replaceText) = 0;
    virtual std::string getResponse() = 0;
    // Fails for a component that draws every repeat alike: the drawing then takes getResponse.
    virtual std::string getResponseRepeat(const std::string& index) = 0;

protected:
    ~IComponentDrawing() = default;
};

template <>
class quellon::ByName<IComponentDrawing> final : public IComponentDrawing {
public:
    explicit ByName(quellon::Object& o) : o_(o) {}
    bool visible() override { return o_.invokeByName("visible", quellon::PropertyGet, {}).toBool(); }
    int32_t repeatCount() const override { return o_.invokeByName("repeatCount", quellon::PropertyGet, {}).toI4(); }
    void setRepeatIndex(const std::string& index) override {
        quellon::Variant args[1] = {index};
        o_.invokeByName("repeatIndex", quellon::PropertyPut, args);
    }
    // A component called by name may answer with its result instead: a
    // text there stands for the replacement.
    void onHTMLTag(const std::string& tagString, const quellon::Variant& tagParams,
                   quellon::InOut<std::string> replaceText) override {
        quellon::Variant args[3] = {tagString, tagParams, quellon::Variant::byRef(replaceText.variant())};
        quellon::Variant r = o_.invokeByName("onHTMLTag", quellon::MethodOrGet, args);
        if (r.isText() && !r.text().empty()) replaceText = std::move(r).toText();
    }
    std::string getResponse() override { return o_.invokeByName("getResponse", quellon::MethodOrGet, {}).toText(); }
    std::string getResponseRepeat(const std::string& index) override {
        quellon::Variant args[1] = {index};
        return o_.invokeByName("getResponseRepeat", quellon::MethodOrGet, args).toText();
    }

private:
    quellon::Object& o_;
};
