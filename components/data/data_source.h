#pragma once
// What the browse and the detail share: they follow a key set, ask the
// module host for the fields of the records it points at, keep a command and
// its parameters, show a panel when there is nothing to show, and hand the
// user component to their cells.
#include <string>

#include "components/data/data_component.h"

class TDataSource : public TDataComponent {
public:
    std::string getResponse() override { return {}; }
    // Hidden while there is nothing to show; tells the no-data panel the opposite.
    bool visible() override;
    std::string keyset() const { return keysetName_; }
    void setKeyset(const std::string& name);
    std::string commandName() const { return commandName_; }
    void setCommandName(const std::string& name);
    void update() { reload_ = true; }
    void addCommandParam(const std::string& name, const quellon::Variant& value);
    void removeCommandParam(const std::string& name);
    std::string noDataPanel() const { return noDataPanelName_; }
    void setNoDataPanel(const std::string& name);
    quellon::Variant calcTable() const { return calcTable_; }
    quellon::Variant noCell(const std::string&) { return quellon::Variant(); }

    virtual void load() = 0;

protected:
    explicit TDataSource(std::string className);

    // The common parameters, in their order, around the browse's own one.
    void initSource(const quellon::Variant& globals, const std::string& name, const quellon::Variant& params,
                    bool withStyleFormatter);
    // INIT_LINKS: the key set, the no-data panel.
    void linkSource();
    // Before rendering: loads when the key set moved, something changed, or nothing is loaded.
    void refresh();
    void showNoDataPanel();
    void releaseSource();
    quellon::Variant callModuleHost(const quellon::Variant& fields);
    // A load whose read failed (e): its message receiver hears DATA_UNREAD with the failure's code, so
    // that the page can say that what it shows none of could not be read, rather than that there is none.
    void unread(const std::exception& e);

    // Whether a load left something to show.
    virtual bool hasData() const = 0;
    // The key set's position that a load reads (page or key).
    virtual const char* positionMember() const = 0;

    quellon::Variant blob_, moduleHost_;
    std::string styleFormatterName_, noDataPanelName_, commandName_, keysetName_;
    quellon::Variant params_, calcTable_;
    quellon::Variant keyset_, noDataPanel_;
    int32_t position_ = 0;  // the key set's page or key index at the last load
    bool reload_ = false;
};

// The members that the browse and the detail declare alike, by their dispatch ids.
template <class T>
auto sourceMembers(quellon::ClassBuilder<T>&& b) {
    return std::move(b)
        .method("init", 2, &T::init)
        .method("processMessage", 3, &T::processMessage)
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
        .get("keyset", 7, inherited<T>(&T::keyset))
        .put("keyset", 7, inherited<T>(&T::setKeyset))
        .get("commandName", 10, inherited<T>(&T::commandName))
        .put("commandName", 10, inherited<T>(&T::setCommandName))
        .method("load", 14, &T::load)
        .method("update", 16, inherited<T>(&T::update))
        .outMethod("getBindValue", 17, &T::getBindValue)
        .method("addCommandParam", 11, inherited<T>(&T::addCommandParam))
        .method("removeCommandParam", 12, inherited<T>(&T::removeCommandParam))
        .get("noDataPanel", 13, inherited<T>(&T::noDataPanel))
        .put("noDataPanel", 13, inherited<T>(&T::setNoDataPanel))
        .get("user", 19, inherited<T>(&T::user))
        .put("user", 19, &T::putUser)
        .get("calcTable", 20, inherited<T>(&T::calcTable));
}
