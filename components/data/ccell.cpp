/*
 * Turns one field of a record into text, either a caption built from its key or a value fetched
 * from its parent and formatted by the localizer. init stores the tag's settings, onHTMLTagInit
 * decides between caption and value, and INIT_LINKS finds the parent and registers the cell with
 * it. A parent that pairs two cells then calls setDataCell on the caption and setHeaderCell on the
 * value, after which the value cell's property reads and writes go to the caption cell. At
 * rendering, onHTMLTag checks visibility first and then replaces or extends the text handed in.
 */
#include "components/data/ccell.h"

#include "platform/text/casefold.h"
#include "runtime/session/helpers/message_ids.h"

using quellon::Variant;
namespace text = quellon::text;

namespace {

// Built once, out of line: the class table is asked for at every cell of every row, and
// the builder's code inlined there would make each of those calls pay for its frame.
[[gnu::noinline, gnu::cold]] const quellon::ClassInfo& makeCellInfo() {
    using T = TCCell;
    // TCDetail and TCDetailRow reach these members by name through call, get and put, so a name
    // changed here still compiles and fails at run time in those classes.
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

// From here on messageReceiver, visible, bindKey, format and accessLevelFormat are answered by the
// header cell, and the cell's own fields of those names no longer show through the getters.
void TCCell::setHeaderCell(const Variant& cell) { headerCell_.set(cell); }

void TCCell::onHTMLTagInit(const std::string& tagString, const Variant& tagParams) {
    // A tag with another name leaves header_ as it was. Since init clears header_, init has to run
    // before this method.
    if (text::iequals(tagString, "header")) header_ = true;
    else if (text::iequals(tagString, "value")) header_ = false;
    if (assigned(tagParams)) {
        // A parent handed over in the parameters is kept: INIT_LINKS looks one up just where none
        // is set. TCDetail uses this to make itself the parent of the cells it creates.
        Variant parent = tableValue(tagParams, "parent");
        if (assigned(parent)) parent_.set(std::move(parent));
    }
}

void TCCell::init(const Variant& globals, const std::string& name, const Variant& params) {
    initData(globals, name);
    header_ = false;
    updateParams(params);
    // Kept because setDataCell later applies a caption's parameters to its value cell.
    params_ = params.deref();
}

// Accepts two kinds of table. One marked with "$#source#$" = "value", as TCDetail::makeCell builds
// for a second tag of the same key, changes valueVisible_ and nothing else. Any other table sets
// all the other settings anew, so it must be complete and not just hold the changes.
void TCCell::updateParams(const Variant& params) {
    if (!text::iequals(textParam(params, "$#source#$"), "value")) {
        messageReceiver_ = textParam(params, "messageReceiver");
        visible_ = flagDefaultTrue(params, "visible");
        repeatCount_ = tableValue(params, "repeatCount").toI4();
        format_ = textParam(params, "format");
        accessLevelFormat_ = textParam(params, "accessLevelFormat");
        if (accessLevelFormat_.empty()) accessLevelFormat_ = textParam(params, "levelFormat");
        bindKey_ = {textParam(params, "key")};
        textPrefix_ = textParam(params, "textPrefix");
    } else {
        valueVisible_ = !text::iequals(textParam(params, "valuevisible"), "false");
    }
}

void TCCell::processMessage(const Variant& mess) {
    switch (messageId(mess)) {
    case msg::INIT_LINKS:
        localizer_.set(session().get("localizer"));
        if (!parent_) parent_.set(parentComponent());
        if (parent_) {
            try {
                // header_ tells the parent which of its two slots this cell takes. A parent
                // without the method raises an exception, which is logged, and the cell carries on
                // unpaired.
                parent_.object()->call("registerCell", {self_, header_});
            } catch (const std::exception& e) {
                writeLog(2, "TCCell.processMessage.1",
                         "Parent of CCell not implements the method \"registerCell\" [Error message: " + messageOf(e) + "]");
            }
        }
        break;
    // A row, its caption and its value cell refer to one another, so each drops its references
    // here to break the ring.
    case msg::RELEASE_COMPONENT:
        initList_ = Variant();
        localizer_.reset();
        parent_.reset();
        headerCell_.reset();
        dataCell_ = Variant();
        params_ = Variant();
        releaseLinks();
        break;
    default: break;
    }
}

std::string TCCell::messageReceiver() { return headerCell_ ? headerCell_->messageReceiver() : messageReceiver_; }

void TCCell::setMessageReceiver(const std::string& receiver) {
    if (headerCell_) headerCell_->setMessageReceiver(receiver);
    else messageReceiver_ = receiver;
}

// A linked cell takes the header cell's answer whatever its own flag says. Otherwise a false flag
// decides at once, and the access level can hide a cell that the flag would show but cannot show
// one that the flag hides.
bool TCCell::visible() {
    if (headerCell_) return headerCell_->visible();
    // Without access levels the value is "full": asked for every cell, so no text is made for it.
    if (!visible_ || accessLevelFormat_.empty()) return visible_;
    return !text::iequals(accessValue(), "none");
}

void TCCell::setVisible(bool v) {
    if (headerCell_) headerCell_->setVisible(v);
    else visible_ = v;
}

std::string TCCell::bindKey() { return headerCell_ ? headerCell_->bindKey() : bindKey_.text; }

void TCCell::setBindKey(const std::string& key) {
    // The flag marks the key as put by code and not taken from the tag; captionText passes it on
    // inverted.
    if (headerCell_) headerCell_->setBindKey(key);
    else bindKey_ = {key, true};
}

bool TCCell::hasAccessLevels() { return headerCell_ ? headerCell_->hasAccessLevels() : !accessLevelFormat_.empty(); }

std::string TCCell::accessLevelFormat() { return headerCell_ ? headerCell_->accessLevelFormat() : accessLevelFormat_; }

void TCCell::setAccessLevelFormat(const std::string& format) {
    if (headerCell_) headerCell_->setAccessLevelFormat(format);
    else accessLevelFormat_ = format;
}

std::string TCCell::format() { return headerCell_ ? headerCell_->format() : format_; }

void TCCell::setFormat(const std::string& format) {
    if (headerCell_) headerCell_->setFormat(format);
    else format_ = format;
}

// A caption cell pushes its own tag parameters into the value cell, so that key, format and access
// levels written once on the caption tag hold for both. updateParams writes the value cell's own
// fields, which valueText reads directly.
void TCCell::setDataCell(const Variant& cell) {
    dataCell_ = cell.deref();
    if (assigned(dataCell_) && header_) dataCell_.object()->call("updateParams", {params_});
}

void TCCell::setUserComponent(const Variant& user) {
    // Both cells need the user: visible of a linked cell is worked out in the header cell, while
    // accessValue uses the userComp_ of the cell it runs in.
    if (headerCell_) headerCell_->setUserComponent(user);
    userComp_.set(user);
}

// Gives valueText a localizer even when INIT_LINKS has not set one, and keeps it for later calls.
ILocalizerFormat& TCCell::localizer() {
    if (!localizer_) {
        localizer_.set(session().get("localizer"));
        quellon::objectOf(localizer_.variant(), "localizer");  // none fails here, as a call on it would
    }
    return *localizer_;
}

std::string TCCell::accessValue() {
    const std::string levels = accessLevelFormat();
    if (levels.empty()) return "full";
    // With no user component linked, the level counts as 9999.
    const int32_t level = userComp_ ? userComp_->accessLevel() : 9999;
    return accessLevelValue(levels, level);
}

// The prefix and key form one text name: prefix "lbl_" and key "PRICE" look up "lbl_PRICE".
std::string TCCell::captionText() { return shownText(textPrefix_ + bindKey_.text, true, !bindKey_.put); }

std::string TCCell::valueText() {
    if (!parent_) return {};
    // The row number lets a repeating parent pick its record. TCDetail ignores it, having one
    // record.
    const int32_t row = trailingNumber(repeatIndex_);
    const Variant value = parent_->getBindValue(bindKey_.text, row);
    ILocalizerFormat& loc = localizer();
    // Without access levels the value is "full", which formats as below.
    if (hasAccessLevels()) {
        const std::string access = accessValue();
        // Any other result is itself a format: an access value of "0.00" formats with "0.00" in
        // place of format_.
        if (!access.empty() && !text::iequals(access, "none") && !text::iequals(access, "full"))
            return loc.formatText(value, access);
    }
    return loc.formatText(value, format_);
}

std::string TCCell::value() { return header_ ? captionText() : valueText(); }

void TCCell::onHTMLTag(const std::string& tagString, const Variant&, quellon::InOut<std::string> replaceText) {
    // A hidden cell leaves the text handed in untouched and does not even add a blank.
    if (!visible()) return;
    std::string out;
    if (tagIs(tagString, "value")) {
        // Stops the value tag alone; a header tag with the same key still shows its caption.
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
    // An empty result still adds a blank: "<b>" handed in becomes "<b>&nbsp;", while a result of
    // "12" makes it "<b>12".
    if (out.empty()) text += "&nbsp;";
    else if (text.empty()) text = std::move(out);
    else text += out;
    // The text was moved out of replaceText above, so it has to be put back whichever branch ran.
    replaceText = std::move(text);
}
