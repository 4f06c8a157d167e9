/*
 * Holds one language's record at a time and formats from it, so a language change affects the
 * texts made afterwards. Callers reach the formatting through format, where the mask may be
 * absent, or through the interface method formatText, where an empty mask means the same. The
 * private methods split the work by value type.
 */
#pragma once
// TCLocalizer: the session's language. It turns numbers, dates, booleans and
// codes into display texts with the current language's record, which the
// application's init values hold under the language code.
#include <array>
#include <optional>
#include <string>

#include "components/basic/localizer_format.h"
#include "platform/automation/classinfo.h"
#include "runtime/session/helpers/session_text.h"

class TCLocalizer final : public quellon::Object, public ILocalizerFormat, public ILocalizerLanguage {
public:
    TCLocalizer();
    ~TCLocalizer() override;
    static const quellon::ClassInfo& staticClassInfo();
    const quellon::ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }

    void init(const quellon::Variant& globals);
    std::string format(const quellon::Variant& item, std::optional<std::string> format);
    std::string formatText(const quellon::Variant& item, const std::string& format) override;
    std::string currentLanguage() const override { return language_; }
    void setCurrentLanguage(const std::string& language);
    bool visible() const { return visible_; }
    void setVisible(bool v) { visible_ = v; }
    int32_t repeatCount() const { return repeatCount_; }
    void setRepeatCount(int32_t n) { repeatCount_ = n; }
    std::string repeatIndex() const { return repeatIndex_; }
    void setRepeatIndex(const std::string& index) { repeatIndex_ = index; }
    void kill();

private:
    // Indexes record_ and, in the same order, the key suffixes in setCurrentLanguage; a new entry
    // needs a suffix at the same place. EntryCount must stay last, as it sizes both.
    enum Entry {
        DecimalSymbol, GroupingSymbol, AMSymbol, PMSymbol, TrueSymbol, FalseSymbol, TimeFormat, DateFormat,
        DefaultIntegerFormat, DefaultCurrencyFormat, DefaultRealFormat, DefaultDateTimeFormat, EntryCount
    };
    const std::string& entry(Entry e) const { return record_[e]; }

    // A null format selects the default entry for the value's type.
    std::string formatByType(const quellon::Variant& item, const std::string* format);
    std::string formatInteger(const quellon::Variant& value, const std::string& mask);
    std::string formatSign(const quellon::Variant& value, const std::string& prefix);
    std::string formatReal(double value, const std::string& mask);
    std::string formatDateTime(quellon::Date value, const std::string& format);
    std::string formatBoolean(const quellon::Variant& value);
    std::string lookUp(const std::string& key);

    // Set by init and emptied by kill.
    quellon::Variant globals_, logManager_, textManager_, initList_;
    bool visible_ = false;
    int32_t repeatCount_ = 0;
    std::string repeatIndex_;
    std::string language_;
    // Replaced as a whole by setCurrentLanguage; an empty text marks a missing entry.
    std::array<std::string, EntryCount> record_;
};
