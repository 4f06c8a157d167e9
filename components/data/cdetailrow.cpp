/*
 * Joins a caption cell and a value cell into one row of a detail. The cells report through
 * registerCell; when both are present, the row registers with its parent and links the two with
 * each other. Values take the way back through it: a cell asks the row, which asks the parent. At
 * its tr tag the row writes the tag and gives both cells its repeat index.
 */
#include "components/data/cdetailrow.h"

#include "runtime/session/helpers/message_ids.h"

using quellon::Variant;

const quellon::ClassInfo& TCDetailRow::staticClassInfo() {
    using T = TCDetailRow;
    // TCCell calls registerCell and TCDetail reads headerCell and dataCell by these names, so the
    // strings must match theirs.
    static const quellon::ClassInfo info =
        quellon::ClassInfo::of<T>("QApDataComp.CDetailRow", "{68FE9903-0E81-11D3-AEA3-006008BDC1E8}", "TCDetailRow")
            .method("onHTMLTagInit", 1, inherited<T>(&T::onHTMLTagInit))
            .method("init", 2, &T::init)
            .method("processMessage", 3, &T::processMessage)
            .method("onHTMLTag", 5, &T::onHTMLTag)
            .outMethod("getResponse", 6, &T::getResponse)
            .get("name", 9, inherited<T>(&T::name))
            .get("messageReceiver", 8, inherited<T>(&T::messageReceiver))
            .put("messageReceiver", 8, inherited<T>(&T::putMessageReceiver))
            .get("visible", 30, &T::visible)
            .put("visible", 30, &T::setVisible)
            .method("registerCell", 4, &T::registerCell)
            .get("headerCell", 7, &T::headerCell)
            .get("dataCell", 10, &T::dataCell)
            .outMethod("getBindValue", 11, &T::getBindValue)
            .get("repeatCount", 12, inherited<T>(&T::repeatCount))
            .put("repeatCount", 12, inherited<T>(&T::setRepeatCount))
            .get("repeatIndex", 13, inherited<T>(&T::repeatIndex))
            .put("repeatIndex", 13, inherited<T>(&T::setRepeatIndex));
    return info;
}

TCDetailRow::TCDetailRow() : TDataComponent("TCDetailRow") {}

void TCDetailRow::init(const Variant& globals, const std::string& name, const Variant& params) {
    initData(globals, name);
    messageReceiver_ = textParam(params, "messageReceiver");
    visible_ = flagDefaultTrue(params, "visible");
    // Lets the next complete pair of cells register the row again.
    registered_ = false;
}

void TCDetailRow::processMessage(const Variant& mess) {
    switch (messageId(mess)) {
    case msg::INIT_LINKS:
        // registerCell may have looked the parent up already, if a cell got its INIT_LINKS first.
        if (!assigned(parent_)) parent_ = parentComponent();
        break;
    case msg::RELEASE_COMPONENT:
        initList_ = Variant();
        captionCell_ = Variant();
        valueCell_ = Variant();
        parent_ = Variant();
        releaseLinks();
        break;
    default: break;
    }
}

// Until both cells are there, the row's own flag answers. After that both must be visible: a
// caption that shows with a value that does not hides the row.
bool TCDetailRow::visible() {
    if (!assigned(captionCell_) || !assigned(valueCell_)) return visible_;
    return captionCell_.object()->get("visible").toBool() && valueCell_.object()->get("visible").toBool();
}

void TCDetailRow::setVisible(bool v) {
    // The caption alone is told, as a linked value cell reads its visibility from there. The row's
    // own flag is kept for when a cell is missing.
    if (assigned(captionCell_)) captionCell_.object()->put("visible", v);
    visible_ = v;
}

// Runs once per cell and does no more than store the first of the two. The second completes the
// pair, and after a successful registration further calls just replace the stored cell.
void TCDetailRow::registerCell(const Variant& cell, bool header) {
    if (assigned(cell)) (header ? captionCell_ : valueCell_) = cell.deref();
    if (!assigned(captionCell_) || !assigned(valueCell_) || registered_) return;
    if (!assigned(parent_)) parent_ = parentComponent();
    if (assigned(parent_)) {
        try {
            parent_.object()->call("registerRow", {self_});
            // Set after the call succeeded, so a missing parent or a failed call leaves the row
            // open for another try at the next registerCell.
            registered_ = true;
        } catch (const std::exception& e) {
            writeLog(2, "TCDetailRow.registerCell.1",
                     "Parent of CDetailRow not implements the method \"registerRow\" [Error message: " + messageOf(e) + "]");
        }
    }
    // The pair is linked even when the parent is missing or refused the row. This call also copies
    // the caption's tag parameters to the value cell.
    captionCell_.object()->call("setDataCell", {valueCell_});
    valueCell_.object()->call("setHeaderCell", {captionCell_});
}

void TCDetailRow::onHTMLTag(const std::string& tagString, const Variant& tagParams, quellon::InOut<std::string> replaceText) {
    if (!tagIs(tagString, "tr")) return;
    std::string out = replaceText.value().toText();
    appendRowTag(out, tagParams);
    replaceText = std::move(out);
    // The tr tag comes before the cells inside it, so they have the row's index by the time they
    // fetch their values.
    if (assigned(captionCell_)) captionCell_.object()->put("repeatIndex", repeatIndex_);
    if (assigned(valueCell_)) valueCell_.object()->put("repeatIndex", repeatIndex_);
}

// Hands the request on unchanged; without a parent the value is empty.
Variant TCDetailRow::getBindValue(const std::string& bindKey, int32_t row) {
    if (!assigned(parent_)) return Variant();
    return parent_.object()->call("getBindValue", {bindKey, row});
}
