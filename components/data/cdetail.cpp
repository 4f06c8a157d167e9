/*
 * Shows the record at the key set's current key as a form. Fields come from two places: cells made
 * here for the template's header and value tags, and rows that register themselves once their two
 * cells are known. load collects the field keys, sends them with the current key to the module
 * host and stores the answer by field name, from where cells fetch it through getBindValue.
 * INIT_LINKS does the first read, BEFORE_RENDER refreshes and applies the user once, and
 * RELEASE_COMPONENT also releases the cells made here.
 */
#include "components/data/cdetail.h"

#include "platform/automation/factory.h"
#include "platform/text/casefold.h"
#include "runtime/session/helpers/message_ids.h"

using quellon::SafeArray;
using quellon::Variant;
namespace text = quellon::text;

const quellon::ClassInfo& TCDetail::staticClassInfo() {
    using T = TCDetail;
    static const quellon::ClassInfo info =
        sourceMembers(quellon::ClassInfo::of<T>("QApDataComp.CDetail", "{68FE9907-0E81-11D3-AEA3-006008BDC1E8}", "TCDetail"))
            .method("onHTMLTagInit", 1, &T::onHTMLTagInit)
            .method("onHTMLTag", 5, &T::onHTMLTag)
            .method("registerRow", 4, &T::registerRow)
            .outMethod("getHeaderCell", 15, inherited<T>(&T::noCell))
            .outMethod("getDataCell", 18, inherited<T>(&T::noCell));
    return info;
}

// Both tables must exist before any tag or row arrives. release empties them, which is why
// registerRow and load test rows_ first.
TCDetail::TCDetail() : TDataSource("TCDetail") {
    rows_ = newTable();
    cells_ = newTable();
}

void TCDetail::init(const Variant& globals, const std::string& name, const Variant& params) {
    initSource(globals, name, params, false);
    // Makes the next BEFORE_RENDER hand the user to the cells again.
    userApplied_ = false;
}

namespace {

// The tag's parameters as a table of the detail's own: the second generation
// replays one recorded table to the detail of every session, so it must stay
// as it came.
Variant copyOf(const Variant& params) {
    Variant copy = newTable();
    const int32_t n = tableCount(params);
    // The parameters must hold a table, since this dereferences it even for a count of zero.
    // onHTMLTagInit ensures that by first reading a non-empty key from it.
    quellon::Object& from = *params.deref().object();
    for (int32_t i = 0; i < n; ++i) tableAdd(copy, from.call("getKeyByIndex", {i}).toText(), from.call("getValueByIndex", {i}));
    return copy;
}

}  // namespace

// One cell serves both tags of a key, and whichever tag comes first creates it. A later header tag
// then replaces the cell's settings in full, while a later value tag changes just the visibility
// of the value, so the caption's format and key stay.
void TCDetail::makeCell(const std::string& tagString, const Variant& tagParams, const std::string& key, bool valueTag) {
    Variant existing = tableValue(cells_, key);
    if (assigned(existing)) {
        if (!valueTag) {
            existing.object()->call("updateParams", {tagParams});
        } else {
            Variant only = newTable();
            tableAdd(only, "valuevisible", tableValue(tagParams, "visible"));
            // Without this marker TCCell::updateParams would take the small table for a full set
            // and overwrite the other settings from it.
            tableAdd(only, "$#source#$", "value");
            existing.object()->call("updateParams", {only});
        }
        return;
    }
    Variant params = copyOf(tagParams);
    quellon::Ref<quellon::Object> cell = quellon::createObject("QApDataComp.CCell");
    // init comes before onHTMLTagInit because it clears the header flag that the latter sets. The
    // cell's name joins both parts: detail "form" and key "PRICE" give "form.PRICE".
    cell->call("init", {globals_, name_ + "." + key, params});
    // The cell reads its values through this entry, which links it straight to the detail.
    tableAdd(params, "parent", self_);
    if (valueTag) {
        tableAdd(params, "valuevisible", tableValue(params, "visible"));
        params.object()->call("deleteValueByKey", {"visible"});
    }
    cell->call("onHTMLTagInit", {tagString, params});
    // Stored last, so a cell whose creation failed halfway does not stay in the table.
    tableAdd(cells_, key, Variant(cell));
}

void TCDetail::onHTMLTagInit(const std::string& tagString, const Variant& tagParams) {
    const bool headerTag = text::iequals(tagString, "header");
    if (!headerTag && !text::iequals(tagString, "value")) return;
    const std::string key = textParam(tagParams, "key");
    if (key.empty()) return;
    // A failing cell is logged and the template goes on; onHTMLTag later finds no cell for that
    // key and leaves the text as it is.
    try {
        makeCell(tagString, tagParams, key, !headerTag);
    } catch (const std::exception& e) {
        writeLog(3, "TCDetail.onHTMLTagInit.1", " [Error message: " + messageOf(e) + "]");
    }
}

void TCDetail::onHTMLTag(const std::string& tagString, const Variant& tagParams, quellon::InOut<std::string> replaceText) {
    if (!tagIs(tagString, "header") && !tagIs(tagString, "value")) return;
    const std::string key = textParam(tagParams, "key");
    if (key.empty()) return;
    Variant cell = tableValue(cells_, key);
    if (!assigned(cell)) return;
    // The cell writes into this local through the reference, and the result is then copied back. A
    // hidden cell leaves it unchanged.
    Variant text = replaceText.value();
    cell.object()->call("onHTMLTag", {tagString, tagParams, Variant::byRef(text)});
    replaceText = text.toText();
}

void TCDetail::processMessage(const Variant& mess) {
    switch (messageId(mess)) {
    case msg::INIT_LINKS:
        linkSource();
        if (!hasData() || reload_) load();
        showNoDataPanel();
        break;
    case msg::BEFORE_RENDER:
        refresh();
        // Applied at the first rendering and not earlier, because rows register while their cells
        // handle INIT_LINKS, which may come after this detail's own.
        if (!userApplied_) {
            userApplied_ = true;
            if (!user_.empty()) putUser(user_);
        }
        break;
    case msg::RELEASE_COMPONENT: release(); break;
    default: break;
    }
}

void TCDetail::release() {
    initList_ = Variant();
    userComp_.reset();
    rows_ = Variant();
    // The cells made here were never the session's: their release comes from here.
    try {
        // One message serves all the cells. An exception here is not passed on, so the fields and
        // the source below are still let go.
        quellon::Ref<quellon::Object> message = quellon::createObject("QApLib.QApMessage");
        message->call("init", {msg::RELEASE_COMPONENT, Variant(), "", 0, Variant()});
        const int32_t n = tableCount(cells_);
        for (int32_t i = 0; i < n; ++i) {
            Variant cell = cells_.object()->call("getValueByIndex", {i});
            if (assigned(cell)) cell.object()->call("processMessage", {Variant(message)});
        }
    } catch (const std::exception&) {
    }
    cells_ = Variant();
    fieldValues_ = Variant();
    releaseSource();
}

// Stores the row under its caption's key, so the caption cell must already be known to the row;
// TCDetailRow registers after both cells have arrived. A row without a caption or key is left out
// and its field is not requested.
void TCDetail::registerRow(const Variant& row) {
    if (!assigned(row) || !assigned(rows_)) return;
    Variant caption = row.deref().object()->get("headerCell");
    if (!assigned(caption)) return;
    const std::string key = caption.object()->get("bindKey").toText();
    if (!key.empty()) tableAdd(rows_, key, row.deref());
}

// Registered rows take precedence: with at least one row, the keys come from the rows alone, and
// the cells made here are asked just when there is none. The order matters, because load matches
// answer columns to these names by position.
Variant TCDetail::fieldList() {
    std::vector<std::string> keys;
    quellon::Object& rows = *rows_.object();
    const int32_t rowCount = rows.call("count").toI4();
    if (rowCount == 0) {
        const int32_t n = tableCount(cells_);
        for (int32_t i = 0; i < n; ++i)
            keys.push_back(quellon::objectOf(cells_.object()->call("getValueByIndex", {i})).get("bindKey").toText());
    } else {
        for (int32_t i = 0; i < rowCount; ++i) {
            Variant caption = quellon::objectOf(rows.call("getValueByIndex", {i})).get("headerCell");
            std::string key = quellon::objectOf(caption, "headerCell").get("bindKey").toText();
            if (!key.empty()) keys.push_back(std::move(key));
        }
    }
    // The array counts from 1, so keys[0] goes to element 1.
    SafeArray fields = SafeArray::vector(1, static_cast<int32_t>(keys.size()));
    for (size_t i = 0; i < keys.size(); ++i) fields.at(static_cast<int32_t>(i) + 1) = std::move(keys[i]);
    return Variant(std::move(fields));
}

void TCDetail::load() {
    if (!assigned(keyset_)) {
        position_ = 0;
        return;
    }
    if (!assigned(rows_)) {
        writeLog(2, "TCDetail.load.2", "There is not rows for detail. ");
        return;
    }
    try {
        quellon::Object& keyset = *keyset_.object();
        const Variant key = keyset.call("getCurKey");
        // No current key means no record, so the old values go too and the module host is not
        // asked.
        if (key.isEmpty() || (key.isObject() && !key.object())) {
            fieldValues_ = Variant();
            position_ = 0;
            return;
        }
        position_ = keyset.get("keyIndex").toI4();
        // The record of an earlier load is never shown for this key: a read that fails, or whose
        // answer holds no record, leaves nothing to show, and the next rendering reads again.
        fieldValues_ = Variant();
        const Variant fields = fieldList();
        // The key travels as text in params_ and has to be there before callModuleHost, whose
        // argument carries just the field names.
        tableAdd(params_, "keyset", variantToText(key));
        const Variant answer = callModuleHost(fields);
        bool sawBytes = false;
        // An answer that is no array leaves no record, and the position falls back to 0.
        if (!answer.isArray()) {
            position_ = 0;
        } else if (answer.array().dims() == 2) {
            const SafeArray& a = answer.array();
            fieldValues_ = newTable();
            const SafeArray& names = fields.array();
            // Names and columns are walked in step, each from its own lower bound: with answer
            // columns 0 to 2 and names 1 to 3, column 0 is stored under name 1. The answer must
            // not have more columns than fields were asked for.
            int32_t m = names.lbound(1);
            const int32_t r = a.lbound(1);
            // Only the first row is the record; when it is missing there is nothing to read.
            if (a.ubound(1) >= r) {
                for (int32_t j = a.lbound(2); j <= a.ubound(2); ++j, ++m)
                    tableAdd(fieldValues_, names.at(m).toText(), pageValue(a.at(r, j), blob_, sawBytes));
            }
            sendEvent(datamsg::DATA_LOADED, int32_t(0));
        }
        // A record with an image is read again before every rendering, which renews its file.
        reload_ = sawBytes;
    } catch (const std::exception& e) {
        writeLog(3, "TCDetail.load.3", " [Error message: " + messageOf(e) + "]");
        unread(e);
    }
}

// The row number is ignored, as there is one record. Missing data or a failed lookup is logged and
// gives an empty value, so one bad field does not stop the rendering.
Variant TCDetail::getBindValue(const std::string& bindKey, int32_t) {
    if (!hasData()) {
        writeLog(2, "TCDetail.getBindValue.1", "Items of CDetail are not loaded (bindkey: " + bindKey + ")");
        return Variant();
    }
    try {
        return fieldValues_.object()->call("getValueByKey", {bindKey});
    } catch (const std::exception& e) {
        writeLog(3, "TCDetail.getBindValue.2", " [Error message: " + messageOf(e) + "]");
        return Variant();
    }
}

// The name is kept even when no user component can be linked.
void TCDetail::putUser(const std::string& name) {
    user_ = name;
    linkUser(user_);
    if (!userComp_ || !assigned(rows_)) return;
    const int32_t n = tableCount(rows_);
    for (int32_t i = 0; i < n; ++i) {
        Variant row = rows_.object()->call("getValueByIndex", {i});
        if (!assigned(row)) continue;
        // Once the pair is linked, the value cell passes the user on to its caption cell as well,
        // which therefore receives it twice.
        for (const char* which : {"headerCell", "dataCell"}) {
            Variant cell = row.object()->get(which);
            if (assigned(cell)) cell.object()->call("setUser", {userComp_.variant()});
        }
    }
    // Cells made from the detail's own template belong to no row, so the loop above does not reach
    // them.
    const int32_t c = tableCount(cells_);
    for (int32_t i = 0; i < c; ++i) {
        Variant cell = cells_.object()->call("getValueByIndex", {i});
        if (assigned(cell)) cell.object()->call("setUser", {userComp_.variant()});
    }
}
