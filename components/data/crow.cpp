/*
 * Implements the header row and the data row of a table on a common base that collects cells and
 * registers the row with its parent. On INIT_LINKS a row hands itself to the parent's registerRow,
 * and TCRow keeps the answer as its style formatter. Cells are first filed under running numbers;
 * setHeaderCells later files a data row's cells under the bind keys of the header cells. When the
 * row tag is rendered, a data row moves its cells to the current repeat and asks the formatter for
 * extra attributes.
 */
#include "components/data/crow.h"

#include "runtime/session/helpers/message_ids.h"

using quellon::Variant;

namespace {

// Lists the members both row classes expose, so their names and numbers stay the same. The builder
// is moved in and handed back, which lets makeRowInfo append the entries of the data row.
template <class T>
auto rowMembers(quellon::ClassBuilder<T>&& b) {
    return std::move(b)
        .method("onHTMLTagInit", 1, inherited<T>(&T::onHTMLTagInit))
        .method("init", 2, inherited<T>(&T::init))
        .method("processMessage", 3, &T::processMessage)
        .method("onHTMLTag", 5, &T::onHTMLTag)
        .outMethod("getResponse", 6, inherited<T>(&T::getResponse))
        .get("name", 9, inherited<T>(&T::name))
        .get("messageReceiver", 8, inherited<T>(&T::messageReceiver))
        .put("messageReceiver", 8, inherited<T>(&T::putMessageReceiver))
        .get("visible", 30, inherited<T>(&T::visible))
        .put("visible", 30, inherited<T>(&T::setVisible))
        .get("repeatCount", 4094, inherited<T>(&T::repeatCount))
        .put("repeatCount", 4094, inherited<T>(&T::setRepeatCount))
        .get("repeatIndex", 4095, inherited<T>(&T::repeatIndex))
        .put("repeatIndex", 4095, inherited<T>(&T::setRepeatIndex))
        .method("registerCell", 4, inherited<T>(&T::registerCell))
        .get("cells", 7, inherited<T>(&T::cells));
}

// Built once, out of line: the row's class table is asked for at every repeat and every
// cell, and the builder's code inlined there would make each of those calls pay for its frame.
[[gnu::noinline, gnu::cold]] const quellon::ClassInfo& makeHeaderRowInfo() {
    using T = TCHeaderRow;
    static const quellon::ClassInfo info(rowMembers(
        quellon::ClassInfo::of<T>("QApDataComp.CHeaderRow", "{E3439453-0CEB-11D3-AE9F-006008BDC1E8}", "TCHeaderRow")));
    return info;
}

[[gnu::noinline, gnu::cold]] const quellon::ClassInfo& makeRowInfo() {
    using T = TCRow;
    static const quellon::ClassInfo info(
        rowMembers(quellon::ClassInfo::of<T>("QApDataComp.CRow", "{59757BE3-0C5C-11D3-AE9B-006008BDC1E8}", "TCRow"))
            .outMethod("getBindValue", 17, &T::getBindValue)
            .put("headerCells", 10, &T::setHeaderCells));
    return info;
}

}  // namespace

const quellon::ClassInfo& TCHeaderRow::staticClassInfo() {
    // The static reference calls the builder function once; later calls only return what it holds.
    static const quellon::ClassInfo& info = makeHeaderRowInfo();
    return info;
}

const quellon::ClassInfo& TCRow::staticClassInfo() {
    static const quellon::ClassInfo& info = makeRowInfo();
    return info;
}

TRowBase::TRowBase(std::string className) : TDataComponent(std::move(className)) { cells_ = newTable(); }

void TRowBase::init(const Variant& globals, const std::string& name, const Variant& params) {
    initData(globals, name);
    messageReceiver_ = textParam(params, "messageReceiver");
    visible_ = flagDefaultTrue(params, "visible");
    repeatCount_ = tableValue(params, "repeatCount").toI4();
    // The first cell registered gets number 1, where setHeaderCells starts looking.
    cellCounter_ = 0;
}

// Walks the whole table, because the key says nothing about which cell is filed under it. The
// caller must have checked that cells_ is assigned.
bool TRowBase::holdsCell(const Variant& cell) {
    const int32_t n = tableCount(cells_);
    quellon::Object& table = *cells_.object();
    for (int32_t i = 0; i < n; ++i)
        if (table.call("getValueByIndex", {i}) == cell) return true;
    return false;
}

void TRowBase::registerCell(const Variant& cell, const Variant&) {
    const Variant& c = cell.deref();
    // After release cells_ is Empty, so a late registration is ignored.
    if (!assigned(c) || !assigned(cells_)) return;
    // The session sends INIT_LINKS again on later requests; the cell keeps the place of its first registration.
    if (holdsCell(c)) return;
    ++cellCounter_;
    // The number is stored as text, the form in which setHeaderCells looks it up.
    tableAdd(cells_, std::to_string(cellCounter_), c);
}

// Passes the row and its kind to the parent and returns the parent's answer. Without a parent, or
// when the call throws, the answer is Empty; a failure is logged and the row goes on without a
// formatter.
Variant TRowBase::registerWithParent(bool isHeader, const char* source, const char* rowClass) {
    parent_.set(parentComponent());
    if (!parent_) return Variant();
    try {
        return parent_.object()->call("registerRow", {self_, isHeader});
    } catch (const std::exception& e) {
        writeLog(2, source,
                 std::string("Parent of ") + rowClass + " not implements the method \"registerRow\" [Error message: " +
                     messageOf(e) + "]");
        return Variant();
    }
}

void TRowBase::releaseRow() {
    initList_ = Variant();
    cells_ = Variant();
    parent_.reset();
    releaseLinks();
}

TCHeaderRow::TCHeaderRow() : TRowBase("TCHeaderRow") {}

void TCHeaderRow::processMessage(const Variant& mess) {
    switch (messageId(mess)) {
    // The parent's answer is dropped: a header row uses no formatter.
    case msg::INIT_LINKS: registerWithParent(true, "TCHeaderRow.processMessage.1", "CHeaderRow"); break;
    case msg::RELEASE_COMPONENT: releaseRow(); break;
    default: break;
    }
}

void TCHeaderRow::onHTMLTag(const std::string& tagString, const Variant& tagParams, quellon::InOut<std::string> replaceText) {
    if (!tagIs(tagString, "tr")) return;
    std::string out = replaceText.value().toText();
    appendRowTag(out, tagParams);
    replaceText = std::move(out);
}

TCRow::TCRow() : TRowBase("TCRow") {}

void TCRow::processMessage(const Variant& mess) {
    switch (messageId(mess)) {
    case msg::INIT_LINKS:
        // Kept for onHTMLTag, which asks it for attributes each time the row tag is rendered.
        styleFormatter_ = registerWithParent(false, "TCRow.processMessage.1", "CRow");
        break;
    case msg::RELEASE_COMPONENT:
        styleFormatter_ = Variant();
        releaseRow();
        break;
    default: break;
    }
}

// Needs an assigned styleFormatter_, which onHTMLTag checks before the call. The formatter gets
// the whole cell table, so the cells must stand at the current repeat first.
std::string TCRow::formatterAttributes() {
    // Used only for the log: if a cell fails, it shows the cells read up to that point.
    std::string listing = "Row cells\r\n";
    try {
        const int32_t n = tableCount(cells_);
        quellon::Object& table = *cells_.object();
        for (int32_t i = 0; i < n; ++i) {
            Variant cell = table.call("getValueByIndex", {i});
            if (!assigned(cell)) continue;
            quellon::Object& c = *cell.object();
            // Must come before Value is read, here and by the formatter, so that the value belongs
            // to this repeat.
            c.put("repeatIndex", repeatIndex_);
            listing += "Cell: " + c.get("bindKey").toText() + " - " + variantToText(c.get("Value")) + "\r\n";
        }
    } catch (const std::exception& e) {
        writeLog(3, "TCRow.onHTMLTag.CellList", listing + "..." + messageOf(e));
    }
    // Outside the try: a failure in the loop above still leads to this call, while one in
    // getFormat reaches the caller.
    return variantToText(styleFormatter_.object()->call("getFormat", {cells_, int32_t(1)}));
}

void TCRow::onHTMLTag(const std::string& tagString, const Variant& tagParams, quellon::InOut<std::string> replaceText) {
    if (!tagIs(tagString, "tr")) return;
    // Built apart from the handed-in text, since the formatter's attributes go inside the tag.
    std::string tag;
    appendRowTag(tag, tagParams);
    if (assigned(styleFormatter_)) {
        std::string extra = formatterAttributes();
        // Inserts before the last character, so it relies on appendRowTag ending the text with the
        // closing bracket. The leading space separates the new attributes from what stands before
        // them.
        if (!extra.empty()) tag.insert(tag.size() - 1, " " + extra);
    }
    // The text handed in is mostly empty: the row's tag then takes its place.
    const Variant& handed = replaceText.value();
    if (handed.isText() && handed.text().empty()) {
        replaceText = std::move(tag);
        return;
    }
    // Else it is taken over rather than copied.
    std::string out = std::move(replaceText.variant()).toText();
    if (out.empty()) out = std::move(tag);
    else out += tag;
    replaceText = std::move(out);
}

// A row holds no bound data itself; it passes the question to its parent and answers Empty without
// one.
Variant TCRow::getBindValue(const std::string& bindKey, int32_t row) {
    return parent_ ? parent_->getBindValue(bindKey, row) : Variant();
}

// Pairs header cells with this row's cells in order and files each cell under its header's bind
// key. With header keys ItemNo and Qty, the cells under 1 and 2 end up under ItemNo and Qty.
void TCRow::setHeaderCells(const Variant& headerCells) {
    const Variant& header = headerCells.deref();
    if (!assigned(header) || !assigned(cells_)) return;
    quellon::Object& headerTable = *header.object();
    quellon::Object& own = *cells_.object();
    const int32_t n = headerTable.call("count").toI4();
    int32_t number = 1;
    for (int32_t i = 0; i < n; ++i) {
        const std::string numberKey = std::to_string(number);
        Variant cell = own.call("getValueByKey", {numberKey});
        // The number does not advance here, so once one is missing the remaining header cells find
        // no partner either.
        if (!assigned(cell)) continue;
        Variant headerCell = headerTable.call("getValueByIndex", {i});
        quellon::Object& c = *cell.object();
        const Variant bindKey = quellon::objectOf(headerCell, "bindKey").get("bindKey");
        // The cell learns its bind key and header before it is filed under the new key.
        c.put("bindKey", bindKey);
        c.call("setHeaderCell", {headerCell});
        // Added under the bind key first and removed from its number after, so the table holds the
        // cell throughout.
        own.call("add", {bindKey, cell});
        own.call("deleteValueByKey", {numberKey});
        ++number;
    }
}
