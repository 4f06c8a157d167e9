/*
 * Fills the way, item and value tags of a repeated row by whether the row's item is among the
 * session's favourites. onHTMLTag has takeRow read the item through the parent component; takeRow
 * then asks favourite, which loads the list through the isconn object and holds it for the
 * following rows. The tags of a row share the held item and answer, so they agree.
 */
#include "demo/control/favourite_caption.h"

#include <algorithm>

#include "demo/control/shop_favourites.h"
#include "platform/automation/convert.h"
#include "platform/text/casefold.h"
#include "runtime/session/helpers/message_ids.h"

using quellon::Variant;

const quellon::ClassInfo& TFavouriteCaption::staticClassInfo() {
    using T = TFavouriteCaption;
    static const quellon::ClassInfo info =
        quellon::ClassInfo::of<T>("QuellonDemo.FavouriteCaption", "{6E1B9A47-2C5D-4F83-B0E6-7A4D3C9F2E15}",
                                  "TFavouriteCaption")
            .method("onHTMLTagInit", 1, inherited<T>(&T::onHTMLTagInit))
            .method("init", 2, &T::init)
            .method("processMessage", 3, &T::processMessage)
            .method("onHTMLTag", 5, &T::onHTMLTag)
            .outMethod("getResponse", 6, &T::getResponse)
            .get("name", 9, inherited<T>(&T::name))
            .get("visible", 4, inherited<T>(&T::visible))
            .put("visible", 4, inherited<T>(&T::setVisible))
            .get("repeatCount", 4094, inherited<T>(&T::repeatCount))
            .put("repeatCount", 4094, inherited<T>(&T::setRepeatCount))
            .get("repeatIndex", 4095, inherited<T>(&T::repeatIndex))
            .put("repeatIndex", 4095, inherited<T>(&T::setRepeatIndex));
    return info;
}

TFavouriteCaption::TFavouriteCaption() : TComponent("TFavouriteCaption") {}

void TFavouriteCaption::init(const Variant& globals, const std::string& name, const Variant& params) {
    initNames(globals, name);
    key_ = textParam(params, "key");
    if (key_.empty()) key_ = "norm.1";
    textPrefix_ = textParam(params, "textPrefix");
    visible_ = flagDefaultTrue(params, "visible");
}

void TFavouriteCaption::processMessage(const Variant& mess) {
    if (messageId(mess) == msg::RELEASE_COMPONENT) releaseLinks();
}

bool TFavouriteCaption::favourite(const std::string& item) {
    if (!favourites_) {
        // The empty list is set before the read, so a read that throws leaves it there: later rows
        // get false without asking again, and unread_ marks that answer as unknown until the list
        // is reset.
        favourites_.emplace();
        unread_ = false;
        try {
            favourites_ = favouriteItems(quellon::objectOf(session().get("isconn"), "isconn"));
        } catch (const std::exception& e) {
            writeLog(2, "FavouriteCaption.favourites", std::string("Error: ") + e.what());
            unread_ = true;
        }
    }
    return std::find(favourites_->begin(), favourites_->end(), item) != favourites_->end();
}

void TFavouriteCaption::takeRow() {
    // Noting the index and clearing the item first means a failed read leaves an empty item, not
    // the previous row's, and item and value tags do not retry it.
    rowIndex_ = repeatIndex_;
    item_.clear();
    try {
        Variant row = session().call("getParentComponent", {name_});
        item_ = variantToText(quellon::objectOf(row, "getBindValue").call("getBindValue", {key_, trailingNumber(repeatIndex_)}));
    } catch (const std::exception& e) {
        writeLog(2, "FavouriteCaption.item", std::string("Error: ") + e.what());
    }
    // The list is asked afresh at each drawing's first row: a change of this request is in it by then.
    if (trailingNumber(repeatIndex_) <= 1) favourites_.reset();
    favourite_ = favourite(item_);
}

void TFavouriteCaption::onHTMLTag(const std::string& tagString, const Variant&, quellon::InOut<std::string> replaceText) {
    using quellon::text::iequals;
    const bool way = iequals(tagString, "way");
    if (!way && !iequals(tagString, "item") && !iequals(tagString, "value")) return;
    // A way tag reads the row again even at an unchanged index, which an earlier drawing may have
    // left; item and value reuse what is held, so way belongs before them in a row.
    if (way || rowIndex_ != repeatIndex_) takeRow();
    // After a failed list read favourite_ is false, yet way stays empty rather than offering Add.
    if (way) replaceText = unread_ ? std::string() : std::string(favourite_ ? favourite::Remove : favourite::Add);
    else if (iequals(tagString, "item")) replaceText = item_;
    else replaceText = sessionText(textPrefix_ + (unread_ ? ".Unread" : favourite_ ? ".True" : ".False"));
}
