#pragma once
// QPluginNFTellmar.NFSetup: the back-office setup plug-in. On nine panels the
// operator gives the numbers of the five web tables, the 'To Process' fields
// and the language version, the forms and the codeunit function of the ERP
// text-object file, the file's name, the number series and journals, and the
// documents' texts. The plug-in writes the file, waits for its import,
// reads the ERP lists, writes the web tables' records, the role and its
// permissions, and hands back the back-office lines of the initialization file.
#include <array>
#include <optional>

#include "modules/support/cmlibrary.h"
#include "wizard/contract/setup_plugin.h"

namespace quellon::wizard {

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

    bool listsLoaded() const { return listsLoaded_; }
    bool objectFileLocked() const { return objectFileLocked_; }
    int32_t workStep() const { return workStep_; }

    // The 23 series combos by the setup field each fills, in panel order.
    static const std::array<int, 23>& comboFields();
    // The setup table's 24 field numbers: 1, then the combos' fields.
    static const std::array<int, 24>& setupFieldNumbers();
    // Position in setupFieldNumbers, -1 when the field is not there.
    static int setupFieldPosition(int field);
    // Keeps the digits of a number box, without leading zeros; the caret stays
    // on the character it was on.
    static void filterNumericInput(ui::Control& box);

    using Rows = std::vector<std::pair<std::string, std::string>>;
    enum List { Series, CashTemplates, CashBatches, TransferTemplates, TransferBatches, ListCount };
    const Rows& list(List l) const { return lists_[l]; }
    const std::vector<std::string>& setupRecord() const { return setupRecord_; }

private:
    friend struct NFSetupSteps;
    void build();
    std::string languageCode();
    static std::string defaultFunctionName(int languageIndex);
    std::string wizardValue(const std::string& key);

    // The checks of the panels.
    bool checkPanel(int panel) override;
    void backFrom(int left) override;
    bool checkTables();
    bool checkForms();
    bool checkObjectFile();
    bool writeObjectFile() override;
    bool checkImport();
    bool checkSeries(int panel);
    std::array<std::string, 13> fileNumbers();

    // ERP lists.
    enum class Tables { Found, Missing, CallFailed };
    Tables tablesExist(std::string* failedTable);
    bool readLists();
    void loadSeriesLists();
    void selectDefaultCode(ui::Control& combo, const std::string& code);
    void readBatches(bool cash);
    void refreshTransferBatches();
    std::string setupValue(int field) const;
    std::string batchFilter(const std::string& templateName);
    void fill(ui::Control& combo, const Rows& rows);

    // The work and its row writers.
    int32_t componentsStep();
    int32_t anonymousStep();
    int32_t roleStep();
    int32_t rolePermissionsStep();
    int32_t setupCodesStep();
    int32_t putRow(const std::string& table, std::initializer_list<int> fields, std::vector<Variant> values);
    int32_t putSetupRecord(const std::string& component, const std::string& object);
    int32_t putAnonymousPermission(const std::string& object);
    int32_t putGroupPermission(int32_t objectType, const std::string& objectNumber, int32_t read, int32_t insert,
                               int32_t modify, int32_t del, int32_t execute);

    std::array<Rows, ListCount> lists_;
    std::vector<std::string> setupRecord_;
    bool listsLoaded_ = false;
    std::array<std::string, 13> generatedNumbers_{};
    std::string lastCashTemplate_, lastTransferTemplate_;
    int32_t workStep_ = 0;
    modules::CMLibrary support_{"QPluginNFTellmar"};
};

}  // namespace quellon::wizard
