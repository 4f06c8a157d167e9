#pragma once
// QPluginNFConnect.Connection: the ERP server, protocol, the application's
// ERP user, the company and the client's localization file. On the way it
// connects with an administrator account through the connector service and
// leaves the connected service in the shared table under "NFConnector" for
// the plug-ins after it.
#include <array>

#include "wizard/contract/plugin_base.h"

namespace quellon::wizard {

class Connection final : public PluginBase {
public:
    static const ClassInfo& staticClassInfo();
    const ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }

    Connection();

    void init(const Variant& globals, const Variant& initList) override;
    int32_t getPanelCount() override { return 6; }
    bool hasPrevPanel() override { return panels_.previous >= 0; }
    bool hasNextPanel() override;
    int32_t showPrevPanel() override;
    int32_t showNextPanel() override;
    int32_t showFirstPanel() override;
    int32_t showLastPanel() override;
    bool hasWork(InOut<std::string>) override { return false; }
    int32_t doWork() override { return 0; }
    int32_t getResultFile(InOut<Variant> resultFile) override;
    void kill() override;
    int32_t getWorkCount() override { return 0; }
    Variant getWorkDescriptions() override;

    const PanelIndices& panels() const { return panels_; }
    bool connected() const { return connected_; }
    bool companyListLoaded() const { return companyListLoaded_; }

    // The localization texts: NaviNo, NaviYes, then the seven date units.
    enum Text { NaviNo, NaviYes, Current, Day, WeekDay, Week, Month, Quarter, Year };
    const std::string& localized(Text t) const { return texts_[t]; }
    std::string readNoYesWords();
    std::string readDateUnits();

private:
    void build();
    void show();
    void disconnect();
    void showNotice(const std::string& which, bool visible);
    bool companyListStep();
    bool connectionStep();
    bool localizationNext();
    std::vector<std::string> initValues(bool companyList) const;
    std::string logFileName() const;
    std::string messageTail() const;

    PanelIndices panels_;
    Ref<Object> service_, logManager_;
    std::array<std::string, 9> texts_;
    bool connected_ = false, companyListLoaded_ = false;
    std::string listProtocol_, wizardDir_;
};

}  // namespace quellon::wizard
