#pragma once
// A form as its code sees it: frames laid on one place (one in front at a
// time), and controls on them with the state a desktop toolkit keeps (text
// and caret, tool tip, masking, check, items and selections, a drive or
// folder). Handlers run on changes made by code as well as by the user, as
// the desktop toolkits do; views (platform/ui/qt) mirror the model and feed the
// user's input back through the same calls, so tests drive forms without one.
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quellon::ui {

enum class ControlKind { Label, Shape, TextBox, CheckBox, ComboBox, DropDownList, ListBox, Button, DriveList, FolderList };

class Form;

class Control {
public:
    Control(Form& form, ControlKind kind, std::string name, int frame);
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;

    const std::string& name() const { return name_; }
    ControlKind kind() const { return kind_; }
    int frame() const { return frame_; }  // -1: on the form, outside every frame

    // ---- what the view shows ----
    const std::string& caption() const { return caption_; }
    void setCaption(std::string caption);
    const std::string& toolTip() const { return toolTip_; }
    void setToolTip(std::string tip);
    bool visible() const { return visible_; }
    void setVisible(bool visible);
    bool masked() const { return masked_; }  // a password box: one '*' a character
    void setMasked(bool masked);

    // ---- text boxes and combo boxes ----
    const std::string& text() const { return text_; }
    // Runs onChange when the text differs; the caret goes to the end.
    void setText(std::string text);
    // Characters before the caret (UTF-8 code points).
    int caret() const { return caret_; }
    void setCaret(int caret);
    // Typing: the text changes with the caret where the user left it.
    void type(std::string text, int caret);

    // ---- check boxes ----
    bool checked() const { return checked_; }
    void setChecked(bool checked);

    // ---- combo boxes, drop-down lists, list boxes, drive and folder lists ----
    const std::vector<std::string>& items() const { return items_; }
    void clearItems();
    void addItem(std::string item);
    int listIndex() const { return index_; }  // -1: none
    // Selects a position; a combo box and a drop-down list take its text.
    void setListIndex(int index);
    bool multiSelect() const { return multi_; }
    void setMultiSelect(bool multi);
    bool isSelected(int index) const;
    void setSelected(int index, bool selected);
    // Drive list: the drive; folder list: the open folder, its subfolders the items.
    const std::string& path() const { return path_; }
    void setPath(std::string path);

    // ---- events ----
    std::function<void()> onChange, onGotFocus, onLostFocus, onClick;
    void gotFocus();
    void lostFocus();
    void click();

private:
    friend class Form;
    void changed(bool fireChange);

    Form& form_;
    ControlKind kind_;
    std::string name_;
    int frame_;
    std::string caption_, toolTip_, text_, path_;
    std::vector<std::string> items_;
    std::vector<bool> selected_;
    int caret_ = 0, index_ = -1;
    bool visible_ = true, masked_ = false, checked_ = false, multi_ = false;
};

class Form {
public:
    explicit Form(std::string title = {}) : title_(std::move(title)) {}
    Form(const Form&) = delete;
    Form& operator=(const Form&) = delete;

    const std::string& title() const { return title_; }
    void setFrameCount(int count) { frames_ = count; }
    int frameCount() const { return frames_; }
    int frontFrame() const { return front_; }
    void bringToFront(int frame);

    Control& add(ControlKind kind, std::string name, int frame, std::string caption = {});
    // The control of that name; std::out_of_range names it when there is none.
    Control& operator[](std::string_view name);
    const Control& operator[](std::string_view name) const;
    Control* find(std::string_view name);
    const std::vector<std::unique_ptr<Control>>& controls() const { return controls_; }

    // Called after any state of a control (or the front frame, with nullptr)
    // changed, whoever changed it: views repaint from here.
    std::function<void(Control*)> onStateChange;
    // Asks a view to paint now (a notice shown before a blocking call).
    std::function<void()> onRepaint;
    void repaint() {
        if (onRepaint) onRepaint();
    }

private:
    friend class Control;
    void notify(Control* c) {
        if (onStateChange) onStateChange(c);
    }

    std::string title_;
    int frames_ = 0, front_ = -1;
    std::vector<std::unique_ptr<Control>> controls_;
};

// The folders inside `path`, sorted; empty when it cannot be read.
std::vector<std::string> subfolders(const std::string& path);

}  // namespace quellon::ui
