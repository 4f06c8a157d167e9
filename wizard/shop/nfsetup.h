#pragma once
// QPluginNFPavesco.NFSetup: the e-shop setup plug-in. On nine panels the
// operator gives the number of the shop's web-user table (and whether to have
// its ERP text-object file generated), the file's name, waits for its import,
// and chooses the anonymous visitor's customer, the order location, the
// locations whose stock counts, the discount, the shipment settings and the
// number series of new orders. The plug-in writes the anonymous user, the user
// group QLPAVESCO and its permissions, and hands back the e-shop lines of the
// initialization file.
#include <array>
#include <optional>

#include "wizard/contract/setup_plugin.h"

namespace quellon::wizard::shop {

class NFSetup final : public SetupPlugin {
public:
    static const ClassInfo& staticClassInfo();
    const ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }

    NFSetup();

    void init(const Variant& globals, const Variant& initList) override;
    bool hasNextPanel() override;
    bool hasWork(InOut<std::string> workDescription) override;
    int32_t doWork() override;
    int32_t getResultFile(InOut<Variant> resultFile) override;
    int32_t getWorkCount() override;
    Variant getWorkDescriptions() override;

    // Keeps the box to a whole number: its digits as they stand, without the
    // zeros before the first other digit; "0" when none is left.
    static void filterNumericInput(ui::Control& box);

    using Rows = std::vector<std::pair<std::string, std::string>>;
    enum List { Customers, Locations, ShipmentMethods, ShippingAgents, NumberSeries, ListCount };
    // A list that has not been read (or came back without rows) is absent.
    const std::optional<Rows>& list(List l) const { return lists_[l]; }
    bool listsLoaded() const { return listsLoaded_; }
    int32_t workStep() const { return workStep_; }
    // The codes of the selected entries of the location list box, joined by "|".
    std::string buildLocationFilter();

private:
    void build();
    // The code of the list row at the combo's selected position; nullopt
    // without a selection or a row there.
    std::optional<std::string> selectedCode(const char* combo, List l);

    // The checks of the panels.
    bool checkPanel(int panel) override;
    void backFrom(int left) override;
    bool checkTableNumber();
    bool checkImport();
    bool checkSelected(std::initializer_list<const char*> combos, const char* message);
    bool writeObjectFile() override;

    // ERP lists.
    enum class Table { Found, Missing, CallFailed };
    Table webusersTableExists();
    bool loadShopLists();
    bool loadCustomerList();
    bool readList(List l, int32_t table);
    void fillShopLists();
    void preselectListItem(ui::Control& combo, const std::string& code, List l);
    void preselectLocationFilter();
    std::string initValue(const char* key);

    // The work.
    int32_t anonymousUserStep();
    int32_t userGroupStep();
    int32_t groupPermissionsStep();
    void putGroupPermission(int32_t objectType, int32_t objectNumber, int32_t read, int32_t insert, int32_t modify,
                            int32_t del, int32_t execute, int32_t& ret);

    std::array<std::optional<Rows>, ListCount> lists_;
    std::optional<std::array<std::string, 3>> defaultSeries_;
    bool listsLoaded_ = false;
    int32_t workStep_ = 0;
};

}  // namespace quellon::wizard::shop
