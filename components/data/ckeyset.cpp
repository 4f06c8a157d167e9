/*
 * Holds a one-dimensional array of record keys with a current page and a current key, and moves
 * both on request. Keys arrive through load or fillKeySet; each clears the state, lets adopt take
 * the array and count the pages, then updates the viewers. low_ and high_ are the array's own
 * bounds and keyIndex_ is a subscript between them, while pages and the positions callers see
 * count from 1. Moves end in moved, which updates the registered viewers and then sends the
 * message receiver an event.
 */
#include "components/data/ckeyset.h"

#include <algorithm>

#include "runtime/session/helpers/message_ids.h"

using quellon::SafeArray;
using quellon::Variant;

const quellon::ClassInfo& TCKeySet::staticClassInfo() {
    using T = TCKeySet;
    // Built on the first call and shared afterwards. Each entry ties a member to a name and a
    // number, and the get and put of one property carry the same number.
    static const quellon::ClassInfo info =
        quellon::ClassInfo::of<T>("QApDataComp.CKeySet", "{A03771A4-09CC-11D3-AE98-006008BDC1E8}", "TCKeySet")
            .method("onHTMLTagInit", 1, inherited<T>(&T::onHTMLTagInit))
            .method("init", 2, &T::init)
            .method("processMessage", 3, &T::processMessage)
            .method("onHTMLTag", 5, inherited<T>(&T::onHTMLTag))
            .outMethod("getResponse", 6, &T::getResponse)
            .get("name", 9, inherited<T>(&T::name))
            .get("messageReceiver", 8, inherited<T>(&T::messageReceiver))
            .put("messageReceiver", 8, inherited<T>(&T::putMessageReceiver))
            .get("commandName", 4, &T::commandName)
            .put("commandName", 4, &T::setCommandName)
            .get("commandParameters", 7, &T::commandParameters)
            .put("commandParameters", 7, &T::setCommandParameters)
            .get("pageSize", 10, &T::pageSize)
            .put("pageSize", 10, &T::setPageSize)
            .get("pageIndex", 11, &T::pageIndex)
            .method("gotoNextKey", 13, &T::gotoNextKey)
            .method("gotoPrevKey", 14, &T::gotoPrevKey)
            .method("gotoNextPage", 15, &T::gotoNextPage)
            .method("gotoPrevPage", 16, &T::gotoPrevPage)
            .method("gotoFirstKey", 17, &T::gotoFirstKey)
            .method("gotoLastKey", 18, &T::gotoLastKey)
            .method("gotoFirstPage", 19, &T::gotoFirstPage)
            .method("gotoLastPage", 20, &T::gotoLastPage)
            .method("isPrevKey", 21, &T::isPrevKey)
            .method("isNextKey", 22, &T::isNextKey)
            .method("isPrevPage", 23, &T::isPrevPage)
            .method("isNextPage", 24, &T::isNextPage)
            .method("getCurPage", 25, &T::getCurPage)
            .method("getCurKey", 26, &T::getCurKey)
            .method("isEmpty", 27, &T::isEmpty)
            .method("load", 28, &T::load)
            .method("clear", 29, &T::clear)
            .get("visible", 30, inherited<T>(&T::visible))
            .put("visible", 30, inherited<T>(&T::setVisible))
            .get("pageCount", 32, &T::pageCount)
            .get("keyCount", 33, &T::keyCount)
            .get("repeatCount", 4094, &T::repeatCount)
            .put("repeatCount", 4094, &T::ignoreRepeatCount)
            .get("repeatIndex", 4095, &T::noRepeatIndex)
            .put("repeatIndex", 4095, &T::setRepeatIndex)
            .get("keyIndex", 34, &T::keyIndex)
            .put("keyIndex", 34, &T::setKeyIndex)
            .method("fillKeySet", 12, &T::fillKeySet)
            .method("registerViewer", 31, &T::registerViewer)
            .method("getIndexOfKey", 35, &T::getIndexOfKey)
            .method("toString", 36, &T::toString);
    return info;
}

// Both tables exist before init runs, since init ends in clear, which already walks the viewers.
TCKeySet::TCKeySet() : TDataComponent("TCKeySet") {
    params_ = newTable();
    viewers_ = newTable();
}

namespace {

// A page size as the tag or the init value gives it: 5 when it is no
// integer, 0 (the whole list) when it is below 1.
int32_t pageSizeOf(const std::string& text) {
    int32_t size = parseInteger(text).value_or(5);
    return size < 1 ? 0 : size;
}

// The keys may come by reference, so the test looks through it. An array without elements passes
// too, which is why adopt and isEmpty compare the bounds as well.
bool isKeyList(const Variant& keys) {
    const Variant& k = keys.deref();
    return k.isArray() && k.array().dims() == 1;
}

// Equal as values: numbers by their number, everything else by kind and value.
bool sameKey(const Variant& a, const Variant& b) {
    try {
        // Kinds may differ between numbers: an integer 7 matches a floating-point 7.
        if (a.isNumeric() && b.isNumeric()) return a.toR8() == b.toR8();
        return a == b;
    } catch (const quellon::AutomationError&) {
        // A pair that cannot be compared counts as different, so a search goes on to the next key.
        return false;
    }
}

}  // namespace

void TCKeySet::init(const Variant& globals, const std::string& name, const Variant& params) {
    initData(globals, name);
    messageReceiver_ = textParam(params, "messageReceiver");
    commandName_ = textParam(params, "commandName");
    visible_ = flagDefaultTrue(params, "visible");
    // load calls makeKeySet on this object.
    moduleHost_ = session().get("isconn");
    const std::string size = textParam(params, "pageSize");
    if (!size.empty()) {
        pageSize_ = pageSizeOf(size);
    } else {
        // Without a pageSize parameter the size comes from the init list, and its text goes
        // through the same rule as the parameter.
        const Variant initValue = assigned(initList_) ? tableValue(initList_, "KeySetPageSize") : Variant();
        pageSize_ = pageSizeOf(variantToText(initValue));
    }
    clear();
}

// Only the release message matters here. Once viewers_ is dropped, updateViewers returns at once.
void TCKeySet::processMessage(const Variant& mess) {
    if (messageId(mess) != msg::RELEASE_COMPONENT) return;
    initList_ = Variant();
    moduleHost_ = Variant();
    params_ = Variant();
    keys_ = Variant();
    viewers_ = Variant();
    releaseLinks();
}

// Stores the name and tells the receiver; the keys already held stay until the next load uses the
// new command.
void TCKeySet::setCommandName(const std::string& name) {
    commandName_ = name;
    sendEvent(datamsg::KEYSET_COMMAND_CHANGED, commandName_);
}

void TCKeySet::setPageSize(int32_t size) {
    // 0 stands for the whole list, which dividingSize turns into a usable divisor.
    pageSize_ = size < 1 ? 0 : size;
    updateViewers();
    sendEvent(datamsg::KEYSET_PAGESIZE_CHANGED, pageSize_);
}

// The bounds 1 and 0 describe an empty range: keyCount gives 0 - 1 + 1 = 0, and the isPrev and
// isNext tests all answer false. The page size is kept.
void TCKeySet::clear() {
    keys_ = Variant();
    low_ = 1;
    high_ = 0;
    pageIndex_ = 0;
    keyIndex_ = 0;
    pageCount_ = 0;
    updateViewers();
}

// Relies on clear having run just before: for anything but a one-dimensional array, or for an
// empty one, it returns early and page, key and page count keep the zeros set there.
void TCKeySet::adopt(const Variant& keys) {
    keys_ = keys.deref();
    if (!isKeyList(keys_)) return;
    const SafeArray& a = keys_.array();
    low_ = a.lbound(1);
    high_ = a.ubound(1);
    if (high_ < low_) return;
    pageIndex_ = 1;
    keyIndex_ = low_;
    const int32_t n = high_ - low_ + 1;
    // A size of 0 becomes the number of keys, giving one page; it must happen before the division
    // below.
    if (pageSize_ == 0) pageSize_ = n;
    // Rounds up: 12 keys at 5 a page give 2 full pages and a remainder of 2, so 3 pages; 10 keys
    // give 2.
    pageCount_ = n / pageSize_ + (n % pageSize_ > 0 ? 1 : 0);
}

// Viewers are updated twice, by clear for the emptied set and again at the end. If makeKeySet
// throws, the set stays empty.
void TCKeySet::load() {
    clear();
    Variant answer = quellon::objectOf(moduleHost_, "makeKeySet").call("makeKeySet", {commandName_, params_});
    adopt(answer);
    // Sent for an array without keys too, and before the viewers are updated.
    if (keys_.isArray()) sendEvent(datamsg::DATA_LOADED, int32_t(0));
    updateViewers();
}

// Works like load with the caller's keys, but sends no DATA_LOADED.
void TCKeySet::fillKeySet(const Variant& keys) {
    clear();
    adopt(keys);
    updateViewers();
}

bool TCKeySet::isEmpty() const { return !isKeyList(keys_) || keys_.array().ubound(1) < keys_.array().lbound(1); }

void TCKeySet::updateViewers() {
    if (!assigned(viewers_)) return;
    quellon::Object& table = *viewers_.object();
    const int32_t n = table.call("count").toI4();
    for (int32_t i = 0; i < n; ++i) {
        // The try sits inside the loop so that a viewer that fails is logged and the remaining
        // ones are still updated.
        try {
            Variant viewer = table.call("getValueByIndex", {i});
            if (!viewer.isEmpty()) quellon::objectOf(viewer, "update").call("update");
        } catch (const std::exception& e) {
            writeLog(3, "QApDataComp.CKeyset.updateViewers", messageOf(e));
        }
    }
}

// Viewers are filed under their name. One whose name cannot be read is left out, and the caller
// hears nothing of it.
void TCKeySet::registerViewer(const Variant& viewer) {
    try {
        const std::string name = quellon::objectOf(viewer, "registerViewer").get("name").toText();
        tableAdd(viewers_, name, viewer);
    } catch (const std::exception&) {
    }
}

// The result is at least 1, even for the empty range 1 to 0, so callers can divide by it. The sum
// is done in 64 bits because the bounds may lie far apart.
int64_t TCKeySet::dividingSize() const {
    if (pageSize_ > 0) return pageSize_;
    return std::max<int64_t>(int64_t(high_) - low_ + 1, 1);
}

int64_t TCKeySet::firstKeyOf(int64_t page) const {
    int64_t key = (page - 1) * dividingSize() + low_;
    // With no keys the bounds are reversed, and clamp requires them in order.
    if (high_ >= low_) key = std::clamp<int64_t>(key, low_, high_);
    return key;
}

// The inverse of firstKeyOf. With low_ 0 and 5 keys a page, key 4 is position 5 and gives page 1;
// key 5 is position 6 and gives 1 + 1 = 2.
int32_t TCKeySet::pageOfKey(int64_t key) const {
    const int64_t position = key - low_ + 1, size = dividingSize();
    return static_cast<int32_t>(position / size + (position % size > 0 ? 1 : 0));
}

void TCKeySet::moved() {
    updateViewers();
    // The event carries the array subscript, not the position from 1 that keyIndex() gives.
    sendEvent(datamsg::KEYSET_POSITION_CHANGED, keyIndex_);
}

// Page and key are both set before anyone is told, so a viewer reading either sees the new place.
void TCKeySet::moveTo(int32_t page, int64_t key) {
    pageIndex_ = page;
    keyIndex_ = static_cast<int32_t>(key);
    moved();
}

bool TCKeySet::gotoFirstKey() {
    moveTo(1, low_);
    return false;
}

bool TCKeySet::gotoFirstPage() { return gotoFirstKey(); }

bool TCKeySet::gotoLastKey() {
    moveTo(pageCount_, high_);
    return false;
}

// Goes to the first key of the last page, unlike gotoLastKey: with subscripts 0 to 11 and 5 keys a
// page that is 10, not 11.
bool TCKeySet::gotoLastPage() {
    moveTo(pageCount_, firstKeyOf(pageCount_));
    return false;
}

// Lands on the first key of the next page. On the last page nothing changes and nobody is told.
bool TCKeySet::gotoNextPage() {
    if (pageIndex_ < pageCount_) moveTo(pageIndex_ + 1, firstKeyOf(int64_t(pageIndex_) + 1));
    return false;
}

bool TCKeySet::gotoPrevPage() {
    if (pageIndex_ > 1) moveTo(pageIndex_ - 1, firstKeyOf(int64_t(pageIndex_) - 1));
    return false;
}

bool TCKeySet::gotoNextKey() {
    if (keyIndex_ >= high_) return false;
    ++keyIndex_;
    moved();
    // The page follows only after the viewers and the receiver heard of the move.
    pageIndex_ = pageOfKey(keyIndex_);
    return false;
}

// Keeps the same order as gotoNextKey: the page is worked out after the notices.
bool TCKeySet::gotoPrevKey() {
    if (keyIndex_ <= low_) return false;
    --keyIndex_;
    moved();
    pageIndex_ = pageOfKey(keyIndex_);
    return false;
}

void TCKeySet::setKeyIndex(int32_t position) {
    // Turns a position from 1 into a subscript, in 64 bits so that extreme positions cannot
    // overflow. A position outside the keys is ignored without notice.
    const int64_t key = int64_t(position) - 1 + low_;
    if (key < low_ || key > high_) return;
    keyIndex_ = static_cast<int32_t>(key);
    moved();
}

std::optional<std::span<const Variant>> TCKeySet::curPageKeys() const {
    if (isEmpty()) return std::nullopt;
    // Not clamped as firstKeyOf does, so that a page past the end is noticed below instead of
    // showing the last key.
    const int64_t first = (int64_t(pageIndex_) - 1) * dividingSize() + low_;
    // The last page may be short: with subscripts 0 to 11 and 5 a page, page 3 runs from 10 to
    // min(14, 11), two keys.
    const int64_t last = std::min<int64_t>(first + dividingSize() - 1, high_);
    // After a change of the page size the stored page may lie past the keys.
    if (first < low_ || first > high_) return std::nullopt;
    return std::span<const Variant>(&keys_.array().at(static_cast<int32_t>(first)), static_cast<size_t>(last - first + 1));
}

// Copies the page into a new array, so the result outlives a change of the key set, which the span
// does not.
Variant TCKeySet::getCurPage() const {
    const auto keys = curPageKeys();
    if (!keys) return Variant();
    SafeArray page = SafeArray::vector(1, static_cast<int32_t>(keys->size()));
    std::copy(keys->begin(), keys->end(), page.elements().begin());
    return Variant(std::move(page));
}

Variant TCKeySet::getCurKey() const {
    if (isEmpty() || keyIndex_ < low_ || keyIndex_ > high_) return Variant();
    return keys_.array().at(keyIndex_);
}

// Gives the position from 1 that setKeyIndex takes, or -1 for an Empty key, an empty set or no
// match. Among equal keys the first one wins.
int32_t TCKeySet::getIndexOfKey(const Variant& key) const {
    const Variant& wanted = key.deref();
    if (wanted.isEmpty() || isEmpty()) return -1;
    const SafeArray& keys = keys_.array();
    for (int32_t i = keys.lbound(1); i <= keys.ubound(1); ++i)
        if (sameKey(keys.at(i), wanted)) return i - keys.lbound(1) + 1;
    return -1;
}

std::string TCKeySet::toString() const {
    if (!keys_.isArray()) return {};
    std::string out;
    // An array that is not one-dimensional leaves the bounds at 1 and 0, so the loop does not run
    // and the text is empty.
    for (int32_t i = low_; i <= high_; ++i) {
        if (i > low_) out += ", ";
        out += variantToText(keys_.array().at(i));
    }
    return out;
}

// Draws one mark per key: a bold capital for the current key, a bold small letter for the rest of
// its page, a plain one elsewhere. With 12 keys from subscript 0, 5 a page, page 2 and key 5, that
// is five plain, one capital, four bold and two plain.
std::string TCKeySet::getResponse() {
    if (isEmpty()) return "<b>CKeySet: </b>empty";
    const int64_t first = (int64_t(pageIndex_) - 1) * dividingSize() + low_;
    const int64_t last = first + dividingSize() - 1;
    std::string out;
    for (int64_t i = low_; i <= high_; ++i) {
        out += "<font face=\"Courier New\">";
        out += i == keyIndex_ ? "<b>O</b>" : i >= first && i <= last ? "<b>o</b>" : "o";
        out += "</font>";
    }
    return out;
}
