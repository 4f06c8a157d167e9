// A favourite added or removed against a module host of its own: a change whose write's answer did
// not come is asked after by reading the list again, and is never told as failed when it was made.
#include <gtest/gtest.h>

#include <algorithm>

#include "components/basic/tests/comp_fakes.h"
#include "demo/control/favourite_caption.h"
#include "demo/control/shop_favourites.h"
#include "demo/control/tests/scripted_module_host.h"

using quellon::Variant;

namespace {

// The catalogue module over one user's list: its Favorites write does as told, its reads of the
// list fail this many more times after a write.
struct Favourites {
    enum class Write { Done, Refused, DoneNoAnswer, LostNoAnswer };
    Write write = Write::Done;
    int readFailures = 0;
    std::vector<std::string> list{"1003"};
    int writes = 0, reads = 0;
    quellon::Ref<ScriptedModuleHost> host = quellon::make<ScriptedModuleHost>();

    Favourites() {
        host->run = [this](const std::string& command, const Variant& params) -> Variant {
            if (command == "CatalogKeySet") {
                ++reads;
                if (writes > 0 && readFailures > 0 && readFailures--) throw ScriptedModuleHost::poolGone();
                std::vector<Variant> items(list.begin(), list.end());
                return quellon::makeArray(std::move(items));
            }
            ++writes;
            const std::string item = tableValue(params, "ItemCode").toText();
            if (write == Write::Done || write == Write::DoneNoAnswer) {
                std::erase(list, item);
                if (tableValue(params, "AddItem").toBool()) list.push_back(item);
            }
            if (write == Write::Done) return quellon::makeArray({Variant(true)});
            if (write == Write::Refused)
                throw quellon::AutomationError(quellon::E_FAIL, "Error 4000 - Unknown error (PutRecordCols, Table 50005)");
            throw ScriptedModuleHost::inDoubt();
        };
    }
    FavouriteChange change(const std::string& item, bool add) {
        return changeFavourite(*host, item, add, [](const std::string&) {});
    }
};

}  // namespace

TEST(ShopFavourites, AChangeInDoubtIsToldAsTheListHoldsIt) {
    registerComponentClasses();
    using W = Favourites::Write;
    const struct {
        W write;
        bool add;
        int readFailures;
        Learnt learnt;
        int reads;  // the list read before the write, and after it while in doubt
    } cases[] = {
        {W::Done, true, 0, Learnt::Done, 1},
        {W::Done, false, 0, Learnt::Done, 1},
        {W::Refused, true, 0, Learnt::NotDone, 1},  // certainly not written: not asked after
        {W::DoneNoAnswer, true, 0, Learnt::Done, 2},
        {W::DoneNoAnswer, false, 0, Learnt::Done, 2},
        {W::LostNoAnswer, true, 0, Learnt::NotDone, 2},
        {W::LostNoAnswer, false, 0, Learnt::NotDone, 2},
        {W::DoneNoAnswer, true, 1, Learnt::Done, 3},      // the pool started again answers the second read
        {W::DoneNoAnswer, true, 3, Learnt::Unknown, 4},   // not learnt in time: never told as failed
    };
    for (const auto& c : cases) {
        Favourites f;
        f.write = c.write;
        f.readFailures = c.readFailures;
        const std::string item = c.add ? "1000" : "1003";
        const FavouriteChange got = f.change(item, c.add);
        const std::string what = std::to_string(static_cast<int>(c.write)) + (c.add ? " add" : " remove") +
                                 ", reads failing " + std::to_string(c.readFailures);
        EXPECT_EQ(got.learnt, c.learnt) << what;
        EXPECT_FALSE(got.already) << what;
        EXPECT_EQ(f.writes, 1) << what;
        EXPECT_EQ(f.reads, c.reads) << what;
    }
    // The list holds it as asked already: nothing is written.
    Favourites f;
    const FavouriteChange got = f.change("1003", true);
    EXPECT_EQ(got.learnt, Learnt::Done);
    EXPECT_TRUE(got.already);
    EXPECT_EQ(f.writes, 0);
}

namespace {

// A catalogue row of one item, as the favourite button reads it.
class ItemRow final : public quellon::Object {
public:
    static const quellon::ClassInfo& staticClassInfo() {
        static const quellon::ClassInfo info =
            quellon::ClassInfo::of<ItemRow>("", "", "ItemRow").outMethod("getBindValue", 1, &ItemRow::getBindValue);
        return info;
    }
    const quellon::ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }
    Variant getBindValue(const std::string&, int32_t) { return Variant(item); }
    std::string item = "1003";
};

}  // namespace

// A row's favourite button offers what the favourites hold; while they cannot be read it takes the row
// for no favourite, nor for one: it offers no way (its post does nothing) and says that they cannot be read.
TEST(FavouriteCaption, WhileTheFavouritesCannotBeReadARowIsTakenForNeitherWay) {
    registerComponentClasses();
    Harness h;
    quellon::Ref<ScriptedModuleHost> host = quellon::make<ScriptedModuleHost>();
    h.session->moduleHost = Variant(host);
    bool busy = true;
    host->run = [&](const std::string&, const Variant&) -> Variant {
        if (busy) throw ScriptedModuleHost::busy();
        return quellon::makeArray({Variant("1003")});
    };
    h.session->components["row"] = Variant(quellon::make<ItemRow>());
    h.session->parents["fav"] = "row";
    quellon::Ref<TFavouriteCaption> caption = quellon::make<TFavouriteCaption>();
    caption->init(h.globals, "fav", tableOf({{"textPrefix", "favAction"}}));
    // One drawing of the row's first repeat: its way and its caption.
    auto drawn = [&] {
        caption->put("repeatIndex", "1");
        std::string shown;
        for (const char* tag : {"way", "value"}) {
            Variant text = std::string();
            caption->call("onHTMLTag", {tag, newTable(), Variant::byRef(text)});
            shown += std::string(shown.empty() ? "" : " ") + tag + "=" + text.toText();
        }
        return shown;
    };
    EXPECT_EQ(drawn(), "way= value=favAction.Unread");
    busy = false;
    EXPECT_EQ(drawn(), "way=remove value=favAction.True");
    h.send(*caption, 80);
}
