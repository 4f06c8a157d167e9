#pragma once
// TFavouriteCaption: the caption of a catalogue row's favourite toggle, which
// says which way the toggle acts. It stands in the row after the toggle's
// opening cell and renders its template's <#value> as the text of its prefix
// and "True" when the row's item is among the user's favourites, "False" when
// not. The favourites are the catalogue's favourites key set, asked once per
// drawing of the rows, at the first row.
#include <optional>
#include <string>
#include <vector>

#include "components/basic/component.h"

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

    std::string key_, textPrefix_;
    std::optional<std::vector<std::string>> favourites_;
};
