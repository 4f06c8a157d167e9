// The web user's favourites list: item numbers joined by "|" in field 7 of
// the user's record, at most 20 items and 250 characters.
#include <vector>

#include "modules/support/shop_library.h"
#include "modules/support/value_text.h"
#include "platform/text/casefold.h"

namespace quellon::modules::shop {

namespace {

constexpr int32_t MaxItems = 20;
constexpr size_t MaxCharacters = 250;
constexpr int32_t ItemTable = 27;
constexpr int16_t FavoritesField = 7;

// The pieces between "|"; a "|" at the very end adds no item.
std::vector<std::string_view> itemsOf(std::string_view list) {
    std::vector<std::string_view> items;
    for (size_t pos = 0; pos < list.size();) {
        size_t bar = list.find('|', pos);
        items.push_back(list.substr(pos, bar == std::string_view::npos ? bar : bar - pos));
        if (bar == std::string_view::npos) break;
        pos = bar + 1;
    }
    return items;
}

// The items that stay, each followed by "|" unless it was the list's last
// item; then one "|" at the end goes.
template <class Keep>
std::string kept(const std::vector<std::string_view>& items, Keep keep) {
    std::string list;
    for (size_t i = 0; i < items.size(); ++i) {
        if (!keep(items[i])) continue;
        list += items[i];
        if (i + 1 < items.size()) list += '|';
    }
    if (!list.empty() && list.back() == '|') list.pop_back();
    return list;
}

}  // namespace

int32_t CMLibrary::FavoriteCount(std::string_view list) {
    return guarded("FavoriteCount", 2, 0, [&] { return static_cast<int32_t>(itemsOf(list).size()); });
}

bool CMLibrary::writeFavorites(const char* procedure, const std::string& list, int32_t webUserTable,
                               std::string_view loginName, const Variant& key) {
    // The login name is matched as that one value, never read as filter syntax.
    Variant filters = makeArray({makeArray({int16_t(1), AsFilter(Variant(loginName))})});
    SafeArray values = SafeArray::matrix(0, 1, 0, 0);
    values.at(0, 0) = FavoritesField;
    values.at(1, 0) = list;
    Variant ret;
    std::vector<Variant> args{webUserTable, filters, Variant(std::move(values)), key, Variant::byRef(ret)};
    try {
        objectOf(Variant(Connector()), "PutRecordCols").invokeByName("PutRecordCols", Method, args);
    } catch (const std::exception& e) {
        // Asked, and no answer came: the list may have been written.
        if (answerLost(e)) setLastReturnCode(WriteInDoubt);
        throw;
    }
    int32_t code = ret.toI4();
    setLastReturnCode(code);
    if (code == 0) return true;
    WriteLog("CMLibrary", procedure, 2, GetErrorText(code, webUserTable, "PutRecordCols"));
    return false;
}

bool CMLibrary::FavoriteAdd(std::string_view list, std::string_view item, int32_t webUserTable,
                            std::string_view loginName, const Variant& key) {
    return guarded("FavoriteAdd", 2, false, [&] {
        setLastReturnCode(0);
        // A blank item or one holding the separator would not come back as the
        // one item it was, and could carry the list past its item limit.
        if (text::trimSpaces(item).empty() || item.find('|') != std::string_view::npos) return false;
        std::vector<std::string_view> items = itemsOf(list);
        if (static_cast<int32_t>(items.size()) >= MaxItems) return false;
        std::string updated(list);
        bool held = false;
        for (std::string_view existing : items) held = held || existing == item;
        if (!held) updated += (updated.empty() ? "" : "|") + std::string(item);
        if (text::charCount(updated) > MaxCharacters) return false;
        return writeFavorites("FavoriteAdd", updated, webUserTable, loginName, key);
    });
}

bool CMLibrary::FavoriteRemove(std::string_view list, std::string_view item, int32_t webUserTable,
                               std::string_view loginName, const Variant& key) {
    return guarded("FavoriteRemove", 2, false, [&] {
        setLastReturnCode(0);
        std::vector<std::string_view> items = itemsOf(list);
        if (items.empty()) return false;
        std::string updated = kept(items, [&](std::string_view existing) { return existing != item; });
        return writeFavorites("FavoriteRemove", updated, webUserTable, loginName, key);
    });
}

bool CMLibrary::CheckFavorites(std::string_view list, int32_t webUserTable, std::string_view loginName,
                               const Variant& key) {
    return guarded("CheckFavorites", 2, false, [&] {
        std::vector<std::string_view> items = itemsOf(list);
        if (items.empty()) return true;
        Variant columns = makeArray({int16_t(54)});
        std::vector<bool> stays;
        for (std::string_view item : items) {
            // Each listed item is looked up as that very number.
            Variant filters = makeArray({makeArray({int16_t(1), AsFilter(Variant(item))})});
            Variant record, ret;
            std::vector<Variant> args{ItemTable, filters, columns, "-", Variant::byRef(record), Variant(),
                                      Variant::byRef(ret)};
            objectOf(Variant(Connector()), "GetRecordCols").invokeByName("GetRecordCols", Method, args);
            int32_t code = ret.toI4();
            setLastReturnCode(code);
            if (code != 0) {
                WriteLog("CMLibrary", "CheckFavorites", 2, GetErrorText(code, ItemTable, "GetRecordCols"));
                return false;
            }
            stays.push_back(!record.isEmpty() && !record.array().at(record.array().lbound(1)).toBool());
        }
        size_t next = 0;
        std::string updated = kept(items, [&](std::string_view) { return stays[next++]; });
        return writeFavorites("CheckFavorites", updated, webUserTable, loginName, key);
    });
}

}  // namespace quellon::modules::shop
