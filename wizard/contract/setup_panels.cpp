/*
 * Tidies what is typed into setup panels, builds paths, calls the connector service and reshapes
 * its data. Several helpers swallow standard exceptions and leave their work undone, so the caller
 * gets no sign of a failure; connectorCall turns one into a return code instead.
 */
#include "wizard/contract/setup_panels.h"

#include "platform/os/programs.h"
#include "platform/text/casefold.h"

namespace quellon::wizard {

std::string shortenPath(const std::string& path) {
    const char sep = path.find('\\') != std::string::npos ? '\\' : '/';
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t at; (at = path.find(sep, start)) != std::string::npos; start = at + 1)
        parts.push_back(path.substr(start, at - start));
    parts.push_back(path.substr(start));
    const size_t n = parts.size();
    if (n < 3) return path;
    std::string middle;
    bool shortened = false;
    // Folders are kept from the file name backwards while the whole stays within 50 bytes, the 3
    // standing for separators. With "C:", two 20-letter folders and an 8-letter file, the second
    // folder gives 33 and is kept, the first gives 53 and becomes "...". The first and last parts
    // are never cut, so a long file name can still exceed 50.
    for (size_t i = n - 2; i >= 1; --i) {
        if (parts[0].size() + middle.size() + parts[i].size() + parts[n - 1].size() + 3 > 50) {
            shortened = true;
            break;
        }
        middle = parts[i] + (middle.empty() ? "" : std::string(1, sep)) + middle;
    }
    if (shortened) middle = "..." + (middle.empty() ? "" : std::string(1, sep)) + middle;
    return parts[0] + sep + middle + sep + parts[n - 1];
}

// Steps over whole UTF-8 characters, because the caret is counted in characters. "1a2" with the
// caret at 2 becomes "12" with the caret at 1. With dropLeadingZeros, "007" gives "7" and a lone
// "0" gives an empty box.
void keepDigits(ui::Control& box, bool dropLeadingZeros) {
    try {
        const std::string& text = box.text();
        int caret = box.caret();
        const int original = caret;
        std::string kept;
        int position = 0;
        for (size_t i = 0; i < text.size(); ++position) {
            const auto lead = static_cast<unsigned char>(text[i]);
            const size_t len = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
            if (len == 1 && lead >= '0' && lead <= '9' && !(dropLeadingZeros && kept.empty() && lead == '0'))
                kept += text[i];
            else if (position < original)
                --caret;  // a dropped character at or before the caret
            i += len;
        }
        if (kept != text) box.type(std::move(kept), caret);
    } catch (const std::exception&) {
    }
}

void matchComboText(ui::Control& combo) {
    try {
        // Copied first, because clearing the selection may change the box's text. The first item
        // that begins with the typed text wins, whatever the case: "o" picks "Other". Without a
        // match the text is cleared.
        const std::string typed = combo.text();
        combo.setListIndex(-1);
        if (!typed.empty()) {
            const std::string wanted = text::toUpper(typed);
            const auto& items = combo.items();
            for (size_t i = 0; i < items.size(); ++i) {
                if (text::toUpper(items[i].substr(0, typed.size())) == wanted) {
                    combo.setListIndex(static_cast<int>(i));
                    combo.setToolTip(combo.text());
                    break;
                }
            }
        }
        if (combo.listIndex() == -1) {
            combo.setText("");
            combo.setToolTip("");
        }
    } catch (const std::exception&) {
    }
}

void showNotice(ui::Form& form, const std::string& shape, const std::string& label, bool visible) {
    if (ui::Control* s = form.find(shape)) s->setVisible(visible);
    if (ui::Control* l = form.find(label)) l->setVisible(visible);
    form.repaint();
}

void browseObjectFile(ui::UiServices& ui, ui::Control& fileBox) {
    try {
        ui::FileDialog dialog;
        dialog.fileName = fileBox.text();
        dialog.filter = "All Files (*.*)|*.*|Navision Financials Text Objects Files (*.txt)|*.txt";
        if (auto chosen = ui.saveFile(dialog); chosen && !chosen->empty()) fileBox.setText(*chosen);
    } catch (const std::exception&) {
    }
}

std::string fileInFolder(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    if (folder.back() == '\\' || folder.back() == '/') return folder + name;
    // Mixed or absent separators give "/"; "C:\Wiz" is joined with a backslash, "/srv/wiz" with a
    // slash.
    const bool windows = folder.find('\\') != std::string::npos && folder.find('/') == std::string::npos;
    return folder + (windows ? "\\" : "/") + name;
}

void startTutorial(const std::string& wizardFolder) {
    try {
        os::startProgram({fileInFolder(wizardFolder, "Tutorial.exe"), fileInFolder(wizardFolder, "Tutorial.ini")});
    } catch (const std::exception&) {
    }
}

// The member's return value comes back through a by-reference argument added after the caller's
// own. `unanswered` tells a call that raised, or had no service, from a service that itself
// returned the number kCallFailed.
int32_t connectorCall(const Ref<Object>& service, const char* member, std::vector<Variant> args, bool* unanswered) {
    if (unanswered) *unanswered = false;
    Variant ret;
    args.push_back(Variant::byRef(ret));
    try {
        if (!service) throw std::runtime_error("no connector service");
        service->invokeByName(member, CallKind::Method, Args(args));
    } catch (const std::exception&) {
        if (unanswered) *unanswered = true;
        return kCallFailed;
    }
    return ret.toI4();
}

void flushCache(const Ref<Object>& service) {
    if (!service) return;
    try {
        service->call("FlushCache", {});
    } catch (const std::exception&) {
    }
}

std::optional<int32_t> wholeNumber(const std::string& text) {
    // Ten digits are enough for 2147483647 and cannot overflow a long long, so the range is
    // checked after the conversion. Signs, blanks and an eleventh digit, even a leading zero, give
    // nullopt.
    if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    const long long v = std::stoll(text);
    if (v > 2147483647) return std::nullopt;
    return static_cast<int32_t>(v);
}

std::string erpMessage(ErpAction action, int32_t ret, const std::string& table) {
    const char* lead = action == ErpAction::Reading     ? "During reading occurred error No. "
                       : action == ErpAction::Recording ? "During recording occurred error No. "
                                                        : "During deleting records occurred error No. ";
    return lead + std::to_string(ret) + " (Table " + table + ")";
}

Variant fieldNumbers(std::initializer_list<int> fields) {
    std::vector<Variant> v;
    // The cast gives 16-bit elements, so field numbers must stay within 32767.
    for (int f : fields) v.emplace_back(static_cast<int16_t>(f));
    return makeArray(std::move(v));
}

Variant oneFilter(int field, std::string text) {
    return makeArray({makeArray({Variant(static_cast<int16_t>(field)), Variant(std::move(text))})});
}

std::vector<std::pair<std::string, std::string>> resultRows(const Variant& result) {
    std::vector<std::pair<std::string, std::string>> rows;
    const Variant& v = result.deref();
    if (!v.isArray()) return rows;
    const SafeArray& a = v.array();
    // With two dimensions each first index is a row, and columns past the second are ignored; one
    // dimension is a single row. A missing second column gives "". Bounds are read from the array,
    // so they need not start at 0.
    if (a.dims() == 2) {
        for (int32_t r = a.lbound(1); r <= a.ubound(1); ++r)
            rows.emplace_back(a.at(r, a.lbound(2)).toText(),
                              a.ubound(2) > a.lbound(2) ? a.at(r, a.lbound(2) + 1).toText() : std::string());
    } else if (a.dims() == 1 && a.ubound(1) >= a.lbound(1)) {
        rows.emplace_back(a.at(a.lbound(1)).toText(),
                          a.ubound(1) > a.lbound(1) ? a.at(a.lbound(1) + 1).toText() : std::string());
    }
    return rows;
}

}  // namespace quellon::wizard
