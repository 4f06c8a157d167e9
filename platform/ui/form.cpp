/*
 * Holds the state of a form's controls and reports changes to it. Setters store the new state
 * first and then call changed, which notifies the form's listener and, when the value differs,
 * runs the control's onChange. Text, caret, items, selection flags and current index depend on one
 * another, so the setters update them together before anyone is told. The form owns its controls
 * and finds them by name.
 */
#include "platform/ui/form.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>

namespace quellon::ui {
namespace {

// Counts characters by skipping UTF-8 continuation bytes (10xxxxxx): "kůň" is five bytes and gives
// 3. The bytes are not validated.
int codePoints(const std::string& s) {
    return static_cast<int>(std::count_if(s.begin(), s.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

}  // namespace

Control::Control(Form& form, ControlKind kind, std::string name, int frame)
    : form_(form), kind_(kind), name_(std::move(name)), frame_(frame) {}

void Control::changed(bool fireChange) {
    // The view hears of the change before the handler runs. Both may read the control or call its
    // setters again, so callers must finish their own updates before coming here.
    form_.notify(this);
    if (fireChange && onChange) onChange();
}

void Control::setCaption(std::string caption) {
    caption_ = std::move(caption);
    changed(false);
}

void Control::setToolTip(std::string tip) {
    toolTip_ = std::move(tip);
    changed(false);
}

void Control::setVisible(bool visible) {
    visible_ = visible;
    changed(false);
}

void Control::setMasked(bool masked) {
    masked_ = masked;
    changed(false);
}

void Control::setText(std::string text) {
    // Measured in its own statement, because inside the call below the move could empty text
    // before it is counted.
    const int end = codePoints(text);
    type(std::move(text), end);
}

void Control::type(std::string text, int caret) {
    const bool differs = text != text_;
    text_ = std::move(text);
    caret_ = std::clamp(caret, 0, codePoints(text_));
    if (kind_ == ControlKind::ComboBox && differs) {
        // A typed text that is no item leaves no item selected.
        auto it = std::find(items_.begin(), items_.end(), text_);
        // With duplicate items the first match becomes the index.
        index_ = it == items_.end() ? -1 : static_cast<int>(it - items_.begin());
    }
    changed(differs);
}

void Control::setCaret(int caret) {
    caret_ = std::clamp(caret, 0, codePoints(text_));
    changed(false);
}

void Control::setChecked(bool checked) {
    const bool differs = checked != checked_;
    checked_ = checked;
    changed(differs);
}

void Control::clearItems() {
    items_.clear();
    selected_.clear();
    index_ = -1;
    // A drop-down list's text is that of its item and goes with it; a combo box keeps what was
    // typed.
    if (kind_ == ControlKind::DropDownList) text_.clear();
    changed(false);
}

void Control::addItem(std::string item) {
    items_.push_back(std::move(item));
    selected_.push_back(false);
    changed(false);
}

void Control::setListIndex(int index) {
    if (index < -1 || index >= static_cast<int>(items_.size()))
        throw std::out_of_range(name_ + ": no item at position " + std::to_string(index));
    const bool differs = index != index_;
    index_ = index;
    // Single selection drops the old flag before setting the new one; with multiple selection the
    // other flags stay.
    if (!multi_) std::fill(selected_.begin(), selected_.end(), false);
    if (index >= 0) selected_[index] = true;
    if (kind_ == ControlKind::ComboBox || kind_ == ControlKind::DropDownList) {
        std::string text = index >= 0 ? items_[index] : std::string();
        const bool textDiffers = text != text_;
        text_ = std::move(text);
        caret_ = codePoints(text_);
        // The text can change while the index does not: typing "abc", which is no item, leaves -1,
        // and selecting -1 then empties the text and must still run onChange.
        changed(differs || textDiffers);
        return;
    }
    changed(differs);
}

void Control::setMultiSelect(bool multi) {
    multi_ = multi;
    changed(false);
}

bool Control::isSelected(int index) const {
    // Out of range answers false here, whereas setSelected throws.
    return index >= 0 && index < static_cast<int>(selected_.size()) && selected_[index];
}

void Control::setSelected(int index, bool selected) {
    if (index < 0 || index >= static_cast<int>(items_.size()))
        throw std::out_of_range(name_ + ": no item at position " + std::to_string(index));
    if (!multi_) {
        setListIndex(selected ? index : -1);
        return;
    }
    const bool differs = selected_[index] != selected;
    selected_[index] = selected;
    // Deselecting leaves the index where it was.
    if (selected) index_ = index;
    changed(differs);
}

void Control::setPath(std::string path) {
    const bool differs = path != path_;
    path_ = std::move(path);
    if (kind_ == ControlKind::FolderList) {
        items_ = subfolders(path_);
        // Kept as long as items_, since the setters check an index against items_ and then use it
        // on selected_. Setting the same path again rereads the folder without running onChange.
        selected_.assign(items_.size(), false);
        index_ = -1;
    }
    changed(differs);
}

void Control::gotFocus() {
    if (onGotFocus) onGotFocus();
}

void Control::lostFocus() {
    if (onLostFocus) onLostFocus();
}

void Control::click() {
    if (onClick) onClick();
}

void Form::bringToFront(int frame) {
    // With a frame count of 3 the valid frames are 0 to 2; until a count is set, every number
    // throws.
    if (frame < 0 || frame >= frames_) throw std::out_of_range(title_ + ": no frame " + std::to_string(frame));
    front_ = frame;
    notify(nullptr);
}

Control& Form::add(ControlKind kind, std::string name, int frame, std::string caption) {
    if (find(name)) throw std::logic_error(title_ + ": a second control named " + name);
    auto c = std::make_unique<Control>(*this, kind, std::move(name), frame);
    // Written directly rather than through setCaption, so adding a control notifies nobody.
    c->caption_ = std::move(caption);
    if (kind == ControlKind::Label || kind == ControlKind::Button || kind == ControlKind::CheckBox) c->text_ = c->caption_;
    controls_.push_back(std::move(c));
    // The reference survives later additions, because the vector holds pointers and growing it
    // does not move the controls.
    return *controls_.back();
}

Control* Form::find(std::string_view name) {
    for (auto& c : controls_)
        if (c->name() == name) return c.get();
    return nullptr;
}

Control& Form::operator[](std::string_view name) {
    if (Control* c = find(name)) return *c;
    throw std::out_of_range(title_ + ": no control named " + std::string(name));
}

const Control& Form::operator[](std::string_view name) const {
    // The cast is harmless: the other overload only searches and changes nothing.
    return const_cast<Form&>(*this)[name];
}

std::vector<std::string> subfolders(const std::string& path) {
    std::vector<std::string> out;
    std::error_code ec;
    // The error_code overloads end the loop instead of throwing, so an unreadable folder gives an
    // empty list. A successful increment clears ec, so an entry that cannot be examined is merely
    // skipped.
    for (std::filesystem::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_directory(ec)) out.push_back(it->path().filename().string());
    // Directory iteration has no defined order.
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace quellon::ui
