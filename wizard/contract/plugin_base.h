#pragma once
// What every wizard plug-in shares: the two tables, its form and where its
// boxes go. Message boxes of the plug-ins carry the title "Error", the
// exclamation icon and an OK button.
#include <exception>
#include <string>
#include <vector>

#include "platform/ui/stderr_ui.h"
#include "wizard/contract/wizard_plugin.h"

namespace quellon::wizard {

class PluginBase : public Object, public IWizardPlugin, public IWizardForm {
public:
    explicit PluginBase(std::string title) : form_(std::move(title)) {}

    Variant getGlobals() override { return globals_; }
    void putGlobals(const Variant& globals) override { globals_ = globals.deref(); }
    ui::Form& form() override { return form_; }
    void setUi(ui::UiServices* ui) override { ui_ = ui; }

protected:
    ui::UiServices& ui() { return ui_ ? *ui_ : ui::stderrUi(); }
    void error(const std::string& text) {
        if (heldErrors_) heldErrors_->push_back(text);
        else ui().messageBox(text, "Error", ui::Buttons::Ok, ui::Icon::Warning);
    }
    ui::Control& c(std::string_view name) { return form_[name]; }

    // Runs one statement of a step whose failures are skipped.
    template <class F>
    static void skipFailure(F&& statement) noexcept {
        try {
            statement();
        } catch (const std::exception&) {
        }
    }

    Variant globals_, initList_;
    ui::Form form_;
    ui::UiServices* ui_ = nullptr;
    // While set, error boxes wait here (a notice is standing; see SetupPlugin::behindNotice).
    std::vector<std::string>* heldErrors_ = nullptr;
};

}  // namespace quellon::wizard
