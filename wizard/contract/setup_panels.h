#pragma once
// What the two setup plug-ins (back office and e-shop) share on their panels:
// the shortened path of the object file, completing a combo's typed text to a
// list entry, the framed notices, the object file's browse button, the
// tutorial button, and calls into the connector service with their messages.
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "platform/automation/classinfo.h"
#include "platform/ui/form.h"
#include "platform/ui/ui_services.h"

namespace quellon::wizard {

// The path shortened for display: its first and last parts stay and the
// middle parts that do not fit into 50 characters give way to "...". The
// parts are split at "\" (at "/" in a path without "\").
std::string shortenPath(const std::string& path);

// Keeps the digits of a number box's text (without the zeros before the
// first other digit when asked), the caret on the character it was on.
void keepDigits(ui::Control& box, bool dropLeadingZeros);

// Completes the combo's text to the first entry that begins with it (letter
// case aside) and selects that entry; without one the combo is emptied.
void matchComboText(ui::Control& combo);

// Shows or hides a framed notice (its shape, then its label) and repaints at
// once, before the caller's long operation starts or after it ended.
void showNotice(ui::Form& form, const std::string& shape, const std::string& label, bool visible);

// The object file's browse button: the save dialog on the box's path; a name
// chosen becomes the box's text. Cancelling changes nothing.
void browseObjectFile(ui::UiServices& ui, ui::Control& fileBox);

// Starts "Tutorial.exe Tutorial.ini" of the wizard's folder, as an argument
// vector; a program that cannot start is ignored.
void startTutorial(const std::string& wizardFolder);

// The file's full name in the wizard's folder ("Objects.txt"): one separator
// between them, of the kind the folder's path uses.
std::string fileInFolder(const std::string& folder, const std::string& name);

// The connector service's return code that stands for a call that could not
// be made: no service in the shared table, or a call that raised.
constexpr int32_t kCallFailed = 4000;

// Calls a record member of the connector service by name with its arguments
// and a by-reference Ret last; gives Ret, or kCallFailed when there is no
// service or the call raised (then `unanswered` is set).
int32_t connectorCall(const Ref<Object>& service, const char* member, std::vector<Variant> args,
                      bool* unanswered = nullptr);
// FlushCache; a failure is of no consequence to the caller.
void flushCache(const Ref<Object>& service);

// A box's text as an ERP number: digits only, within 32 bits.
std::optional<int32_t> wholeNumber(const std::string& text);

enum class ErpAction { Reading, Recording, Deleting };
// "During reading occurred error No. 4000 (Table 232)" and its siblings.
std::string erpMessage(ErpAction action, int32_t ret, const std::string& table);

// Arguments of the connector service: a column list of field numbers (16-bit
// integers) and a filter list of one filter (field number, filter text).
Variant fieldNumbers(std::initializer_list<int> fields);
Variant oneFilter(int field, std::string text);

// The rows of a connector result (a two-dimensional array, rows first), each
// as its first two columns' texts; none for Empty.
std::vector<std::pair<std::string, std::string>> resultRows(const Variant& result);

}  // namespace quellon::wizard
