/*
 * Drives a WizardRun from a text script and reports what happens as lines of text. replay reads
 * the script and hands each line to act, which moves the run on or works on a control of the shown
 * panel. The callbacks of printingEvents and PrintingUi write to the same stream. The written
 * callback also sets the flag that ends replay's loop and decides its result.
 */
#include "outside/wizardhost/replay.h"

#include <algorithm>
#include <cctype>
#include <istream>
#include <ostream>
#include <sstream>
#include <stdexcept>

namespace quellon::wizardhost {

// The script has no command for answering a box, so the reply comes at once: Yes for the two
// button sets tested here, Ok for the rest.
ui::Answer PrintingUi::messageBox(const std::string& text, const std::string&, ui::Buttons buttons, ui::Icon) {
    print(text);
    return buttons == ui::Buttons::YesNo || buttons == ui::Buttons::YesNoCancel ? ui::Answer::Yes : ui::Answer::Ok;
}

// Escaping keeps a text of several lines on one output line; the flush lets a reader on a pipe see
// it at once.
void PrintingUi::print(const std::string& text) {
    out_ << "message " << escape(text) << std::endl;
}

namespace {

std::string valueOf(const ui::Control& c) {
    switch (c.kind()) {
    case ui::ControlKind::CheckBox:
        return c.checked() ? "1" : "0";
    case ui::ControlKind::ListBox:
    case ui::ControlKind::FolderList: {
        // Selected items in list order: of A, B and C with A and C selected this gives A|C; with
        // none selected, an empty string.
        std::string out;
        for (size_t i = 0; i < c.items().size(); ++i)
            if (c.isSelected(static_cast<int>(i))) out += (out.empty() ? "" : "|") + c.items()[i];
        return out;
    }
    case ui::ControlKind::DriveList:
        return c.path();
    case ui::ControlKind::Label:
        return c.caption();
    default:
        return c.text();
    }
}

// Finds the item by its exact text, the first one among duplicates. For a multi-select list
// nothing here clears earlier items, so several choose lines can each mark one.
void choose(ui::Control& c, const std::string& item) {
    const auto& items = c.items();
    auto it = std::find(items.begin(), items.end(), item);
    if (it == items.end()) throw std::runtime_error(c.name() + " has no item '" + item + "'");
    const int i = static_cast<int>(it - items.begin());
    if (c.kind() == ui::ControlKind::DriveList) c.setPath(item);
    else if (c.multiSelect()) c.setSelected(i, true);
    else c.setListIndex(i);
}

}  // namespace

std::string escape(std::string_view text) {
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (char ch : text) {
        switch (ch) {
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        case '\r': out += "\\r"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        default:
            // The cast keeps bytes from 0x80 up out of this branch where char is signed, so UTF-8
            // text passes unchanged.
            if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f) {
                out += "\\x";
                out += hex[(ch >> 4) & 0xf];
                out += hex[ch & 0xf];
            } else {
                out += ch;
            }
        }
    }
    return out;
}

std::string unescape(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char e = text[++i];
        switch (e) {
        case 'r': out += '\r'; break;
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'x':
            // i stands on the x here, so the digits are at i + 1 and i + 2: \x41 gives A. Without
            // two hex digits the x alone is kept.
            if (i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
                std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
                out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
                i += 2;
                break;
            }
            out += e;
            break;
        default: out += e;
        }
    }
    return out;
}

// The callbacks hold out and written by reference, so both must outlive the returned Events.
Events printingEvents(std::ostream& out, bool& written) {
    Events events;
    events.panel = [&out](const std::string& progId, int panel) {
        out << "panel " << progId << " " << panel << std::endl;
    };
    events.summary = [&out](const std::vector<std::string>& lines) {
        for (const std::string& l : lines) out << "summary " << escape(l) << std::endl;
    };
    events.work = [&out](const std::string& title, int32_t code) {
        out << "work " << escape(title) << " = " << code << std::endl;
    };
    events.written = [&out, &written](const std::filesystem::path& file) {
        out << "written " << escape(file.string()) << std::endl;
        written = true;
    };
    return events;
}

// Splits at the first two spaces only, so an argument may hold spaces: "set vName a b" gives the
// name vName and the text "a b". A missing argument is an empty text.
void act(WizardRun& run, std::string line, std::ostream& out) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') return;
    const size_t sp = line.find(' ');
    const std::string verb = line.substr(0, sp);
    const std::string rest = sp == std::string::npos ? std::string() : line.substr(sp + 1);
    const size_t sp2 = rest.find(' ');
    const std::string name = rest.substr(0, sp2);
    const std::string arg = sp2 == std::string::npos ? std::string() : unescape(rest.substr(sp2 + 1));
    // Runs only for verbs that call it, so next and back need neither a control name nor this
    // stage check.
    auto control = [&]() -> ui::Control& {
        if (run.stage() != WizardRun::Stage::Panels) throw std::runtime_error("no panel is shown");
        if (name.empty()) throw std::runtime_error(verb + " needs a control");
        return run.form()[name];
    };
    if (verb == "next") run.next();
    else if (verb == "back") run.back();
    else if (verb == "set") control().setText(arg);
    else if (verb == "tick") control().setChecked(true);
    else if (verb == "untick") control().setChecked(false);
    else if (verb == "choose") choose(control(), arg);
    else if (verb == "enter") control().gotFocus();
    else if (verb == "leave") control().lostFocus();
    else if (verb == "click") control().click();
    else if (verb == "show") out << "control " << name << " = " << escape(valueOf(control())) << std::endl;
    else throw std::runtime_error("unknown command '" + verb + "'");
}

// written is tested before each read, so lines after the one that wrote the file stay unread.
// number counts blank and comment lines too; if building the run throws it is still 0, and the
// error carries no line number.
int replay(const ReplaySetup& setup, std::istream& in, std::ostream& out, std::ostream& err) {
    PrintingUi ui(out);
    bool written = false;
    std::string line;
    int number = 0;
    try {
        WizardRun run(setup.settings, setup.folder, setup.initValues, setup.out, ui, printingEvents(out, written));
        while (!written && std::getline(in, line)) {
            ++number;
            act(run, line, out);
        }
    } catch (const std::exception& e) {
        err << (number ? "replay line " + std::to_string(number) + ": " : std::string()) << e.what() << std::endl;
        return 1;
    }
    if (!written) {
        err << "the replay ended before the file was written" << std::endl;
        return 1;
    }
    return 0;
}

}  // namespace quellon::wizardhost
