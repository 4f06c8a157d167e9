#pragma once
// TFavouriteCaption: a catalogue row's favourite button, which does what its
// caption says. It stands in the row after the favourite column's cell and
// renders its template's tags:
//   <#way>    "remove" when the row's item is among the user's favourites, else "add":
//             the button posts it in its name, so that it does what the page offered;
//   <#item>   the row's item, as the row gives it (escaped);
//   <#value>  the caption, the text of its prefix and "True" (a favourite) or "False".
// The template names <#way> first: the row's item is read there, and at a drawing's
// first row the favourites are asked afresh, once per drawing. While they cannot be
// read, no row is taken for no favourite: the way is empty (the button posts no way,
// which does nothing) and the caption is the text of its prefix and "Unread".
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "components/basic/component.h"

// The ways a favourite button posts, after its name and a full stop ("favRow.add").
namespace favourite {
constexpr std::string_view Add = "add", Remove = "remove";
}  // namespace favourite
class TFavouriteCaption final : public TComponent {
public:
    TFavouriteCaption();
    static const quellon::ClassInfo& staticClassInfo();
    const quellon::ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }

    void init(const quellon::Variant& globals, const std::string& name, const quellon::Variant& params);
    void processMessage(const quellon::Variant& mess) override;
    void onHTMLTag(const std::string& tagString, const quellon::Variant& tagParams,
                   quellon::InOut<std::string> replaceText) override;
    std::string getResponse() override { return {}; }

private:
    bool favourite(const std::string& item);
    // Reads the row being drawn: its item and whether it is a favourite.
    void takeRow();

    std::string key_, textPrefix_;
    std::optional<std::vector<std::string>> favourites_;
    bool unread_ = false;  // the favourites of this drawing could not be read
    // The row read last: its repeat index, its item and whether that is a favourite.
    std::string rowIndex_, item_;
    bool favourite_ = false;
};
