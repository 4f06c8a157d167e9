#include "components/data/ccell.h"

#include "components/basic/localizer_format.h"
#include "components/data/crow.h"
#include "platform/text/casefold.h"
#include "runtime/session/helpers/message_ids.h"

using quellon::Variant;
namespace text = quellon::text;

namespace {

// Built once, out of line: the class table is asked for at every cell of every row, and
// the builder's code inlined there would make each of those calls pay for its frame.
[[gnu::noinline, gnu::cold]] const quellon::ClassInfo& makeCellInfo() {
    using T = TCCell;
    static const quellon::ClassInfo info(
        quellon::ClassInfo::of<T>("QApDataComp.CCell", "{E343945B-0CEB-11D3-AE9F-006008BDC1E8}", "TCCell")
            .method("onHTMLTagInit", 1, &T::onHTMLTagInit)
            .method("init", 2, &T::init)
            .method("processMessage", 3, &T::processMessage)
            .method("onHTMLTag", 5, &T::onHTMLTag)
            .outMethod("getResponse", 6, &T::getResponse)
            .get("name", 9, inherited<T>(&T::name))
            .get("messageReceiver", 8, &T::messageReceiver)
            .put("messageReceiver", 8, &T::setMessageReceiver)
            .get("visible", 30, &T::visible)
            .put("visible", 30, &T::setVisible)
            .get("repeatCount", 4094, inherited<T>(&T::repeatCount))
            .put("repeatCount", 4094, inherited<T>(&T::setRepeatCount))
            .get("repeatIndex", 4095, inherited<T>(&T::repeatIndex))
            .put("repeatIndex", 4095, inherited<T>(&T::setRepeatIndex))
            .get("isHeader", 4, &T::isHeader)
            .get("bindKey", 7, &T::bindKey)
            .put("bindKey", 7, &T::setBindKey)
            .method("setHeaderCell", 11, &T::setHeaderCell)
            .method("setDataCell", 12, &T::setDataCell)
            .get("accessLevelFormat", 10, &T::accessLevelFormat)
            .put("accessLevelFormat", 10, &T::setAccessLevelFormat)
            .method("setUser", 13, &T::setUserComponent)
            .get("format", 14, &T::format)
            .put("format", 14, &T::setFormat)
            .method("updateParams", 15, &T::updateParams)
            .get("Value", 16, &T::value));
    return info;
}

}  // namespace

const quellon::ClassInfo& TCCell::staticClassInfo() {
    static const quellon::ClassInfo& info = makeCellInfo();
    return info;
}

TCCell::TCCell() : TDataComponent("TCCell") {}

void TCCell::setHeaderCell(const Variant& cell) {
    headerCell_ = cell.deref();
    linkHeader();
}

void TCCell::linkHeader() {
    headerObject_ = assigned(headerCell_) ? headerCell_.object().get() : nullptr;
    headerOwn_ = ownComponent<TCCell>(headerObject_);
}

void TCCell::onHTMLTagInit(const std::string& tagString, const Variant& tagParams) {
    if (text::iequals(tagString, "header")) header_ = true;
    else if (text::iequals(tagString, "value")) header_ = false;
    if (assigned(tagParams)) {
        Variant parent = tableValue(tagParams, "parent");
        if (assigned(parent)) parent_ = parent;
    }
}

void TCCell::init(const Variant& globals, const std::string& name, const Variant& params) {
    initData(globals, name);
    header_ = false;
    updateParams(params);
    params_ = params.deref();
}

void TCCell::updateParams(const Variant& params) {
    if (!text::iequals(textParam(params, "$#source#$"), "value")) {
        messageReceiver_ = textParam(params, "messageReceiver");
        visible_ = flagDefaultTrue(params, "visible");
        repeatCount_ = tableValue(params, "repeatCount").toI4();
        format_ = textParam(params, "format");
        accessLevelFormat_ = textParam(params, "accessLevelFormat");
        if (accessLevelFormat_.empty()) accessLevelFormat_ = textParam(params, "levelFormat");
        bindKey_ = textParam(params, "key");
        textPrefix_ = textParam(params, "textPrefix");
    } else {
        valueVisible_ = !text::iequals(textParam(params, "valuevisible"), "false");
    }
}

void TCCell::processMessage(const Variant& mess) {
    switch (messageId(mess)) {
    case msg::INIT_LINKS:
        localizer_ = session().get("localizer");
        localizerObject_ = nullptr;
        localizerFormat_ = nullptr;
        if (!assigned(parent_)) parent_ = parentComponent();
        if (assigned(parent_)) {
            try {
                parent_.object()->call("registerCell", {self_, header_});
            } catch (const std::exception& e) {
                writeLog(2, "TCCell.processMessage.1",
                         "Parent of CCell not implements the method \"registerCell\" [Error message: " + messageOf(e) + "]");
            }
        }
        break;
    case msg::RELEASE_COMPONENT:
        initList_ = Variant();
        localizer_ = Variant();
        localizerObject_ = nullptr;
        localizerFormat_ = nullptr;
        parent_ = Variant();
        headerCell_ = Variant();
        linkHeader();
        dataCell_ = Variant();
        params_ = Variant();
        releaseLinks();
        break;
    default: break;
    }
}

std::string TCCell::messageReceiver() {
    if (TCCell* h = headerCell()) return h->messageReceiver();
    return header() ? header()->get("messageReceiver").toText() : messageReceiver_;
}

void TCCell::setMessageReceiver(const std::string& receiver) {
    if (header()) header()->put("messageReceiver", receiver);
    else messageReceiver_ = receiver;
}

bool TCCell::visible() {
    if (TCCell* h = headerCell()) return h->visible();
    if (quellon::Object* h = header()) return h->get("visible").toBool();
    // Without access levels the value is "full": asked for every cell, so no text is made for it.
    if (!visible_ || accessLevelFormat_.empty()) return visible_;
    return !text::iequals(accessValue(), "none");
}

void TCCell::setVisible(bool v) {
    if (header()) header()->put("visible", v);
    else visible_ = v;
}

std::string TCCell::bindKey() {
    if (TCCell* h = headerCell()) return h->bindKey();
    return header() ? header()->get("bindKey").toText() : bindKey_;
}

void TCCell::setBindKey(const std::string& key) {
    if (header()) header()->put("bindKey", key);
    else bindKey_ = key;
}

bool TCCell::hasAccessLevels() {
    if (TCCell* h = headerCell()) return h->hasAccessLevels();
    if (quellon::Object* h = header()) return !h->get("accessLevelFormat").toText().empty();
    return !accessLevelFormat_.empty();
}

std::string TCCell::accessLevelFormat() {
    if (TCCell* h = headerCell()) return h->accessLevelFormat();
    return header() ? header()->get("accessLevelFormat").toText() : accessLevelFormat_;
}

void TCCell::setAccessLevelFormat(const std::string& format) {
    if (header()) header()->put("accessLevelFormat", format);
    else accessLevelFormat_ = format;
}

std::string TCCell::format() {
    if (TCCell* h = headerCell()) return h->format();
    return header() ? header()->get("format").toText() : format_;
}

void TCCell::setFormat(const std::string& format) {
    if (header()) header()->put("format", format);
    else format_ = format;
}

void TCCell::setDataCell(const Variant& cell) {
    dataCell_ = cell.deref();
    if (assigned(dataCell_) && header_) dataCell_.object()->call("updateParams", {params_});
}

void TCCell::setUserComponent(const Variant& user) {
    if (header()) header()->call("setUser", {user});
    userComp_ = user.deref();
}

quellon::Object& TCCell::localizer() {
    if (localizerObject_) return *localizerObject_;
    if (!assigned(localizer_)) localizer_ = session().get("localizer");
    localizerObject_ = &quellon::objectOf(localizer_, "localizer");
    localizerFormat_ = quellon::query<ILocalizerFormat>(localizerObject_);
    return *localizerObject_;
}

std::string TCCell::accessValue() {
    const std::string levels = accessLevelFormat();
    if (levels.empty()) return "full";
    const int32_t level = assigned(userComp_) ? userComp_.object()->get("accessLevel").toI4() : 9999;
    return accessLevelValue(levels, level);
}

std::string TCCell::captionText() { return sessionText(textPrefix_ + bindKey_); }

std::string TCCell::valueText() {
    if (!assigned(parent_)) return {};
    const int32_t row = trailingNumber(repeatIndex_);
    auto* dataRow = ownComponent<TCRow>(parent_.object().get());
    Variant value = dataRow ? dataRow->getBindValue(bindKey_, row) : parent_.object()->call("getBindValue", {bindKey_, row});
    quellon::Object& loc = localizer();
    // Without access levels the value is "full", which formats as below.
    if (hasAccessLevels()) {
        const std::string access = accessValue();
        if (!access.empty() && !text::iequals(access, "none") && !text::iequals(access, "full"))
            return localizerFormat_ ? localizerFormat_->formatText(value, access) : loc.call("format", {value, access}).toText();
    }
    // Every cell of every row is formatted: early-bound when the localizer lives here, else
    // by name.
    if (localizerFormat_) return localizerFormat_->formatText(value, format_);
    Variant args[2] = {std::move(value), format_};
    return loc.invokeByName("format", quellon::MethodOrGet, std::span<Variant>(args, format_.empty() ? 1 : 2)).toText();
}

std::string TCCell::value() { return header_ ? captionText() : valueText(); }

void TCCell::onHTMLTag(const std::string& tagString, const Variant&, quellon::InOut<std::string> replaceText) {
    if (!visible()) return;
    std::string out;
    if (tagIs(tagString, "value")) {
        if (!valueVisible_) return;
        out = valueText();
    } else if (tagIs(tagString, "header")) {
        out = captionText();
    } else {
        return;
    }
    // The text handed in is mostly empty: the cell's text then takes its place.
    const Variant& handed = replaceText.value();
    if (handed.isText() && handed.text().empty()) {
        replaceText = out.empty() ? std::string("&nbsp;") : std::move(out);
        return;
    }
    // Else it is taken over, not copied, and the cell's text appended.
    std::string text = std::move(replaceText.variant()).toText();
    if (out.empty()) text += "&nbsp;";
    else if (text.empty()) text = std::move(out);
    else text += out;
    replaceText = std::move(text);
}
