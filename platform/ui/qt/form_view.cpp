/*
 * Builds a widget tree from a form's controls and keeps the two in step in both directions. The
 * constructor makes a page for each frame, places a widget for each control other than a shape,
 * hooks the form's callbacks and then copies the whole state once. From there on, user input
 * travels from a Qt signal to a call on the Control, and changes of the model come back through
 * onStateChange into refresh. Two maps tie widgets to controls, and a flag keeps the signals that
 * refresh itself causes from being taken for user input.
 */
#include "platform/ui/qt/form_view.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <unordered_map>

#include "platform/ui/form.h"

namespace quellon::ui {
namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

// The kinds that have no caption of their own in the view, so a label just before them is put on
// the same row.
bool isInput(ControlKind k) {
    return k == ControlKind::TextBox || k == ControlKind::ComboBox || k == ControlKind::DropDownList ||
           k == ControlKind::ListBox || k == ControlKind::DriveList || k == ControlKind::FolderList;
}

// The signal handlers hold references to the form's controls and the maps hold their addresses, so
// a control must stay alive and in place as long as the view.
class FormView final : public QWidget {
public:
    FormView(Form& form, QWidget* parent) : QWidget(parent), form_(form) {
        auto* outer = new QVBoxLayout(this);
        stack_ = new QStackedWidget(this);
        std::vector<QVBoxLayout*> pages;
        for (int i = 0; i < form.frameCount(); ++i) {
            auto* page = new QWidget(stack_);
            pages.push_back(new QVBoxLayout(page));
            stack_->addWidget(page);
        }
        outer->addWidget(stack_);
        const auto& controls = form.controls();
        for (size_t i = 0; i < controls.size(); ++i) {
            Control& c = *controls[i];
            // make has no widget for a shape and would go on with a null pointer, so shapes must
            // be left out here.
            if (c.kind() == ControlKind::Shape) continue;
            // A negative frame means the control belongs to no page; it goes into the outer
            // layout, below the stack, and stays visible whichever frame is in front.
            QWidget* page = c.frame() >= 0 ? stack_->widget(c.frame()) : this;
            QBoxLayout* layout = c.frame() >= 0 ? pages[c.frame()] : outer;
            QWidget* w = make(c, page);
            // A caption label and the box after it share a row.
            if (c.kind() == ControlKind::Label && i + 1 < controls.size() && isInput(controls[i + 1]->kind()) &&
                controls[i + 1]->frame() == c.frame()) {
                // Advancing i consumes the box, so it does not get a second widget. With a label
                // at 0 and a text box at 1 in the same frame, i becomes 1 here and the loop goes
                // on at 2.
                Control& box = *controls[++i];
                auto* row = new QHBoxLayout;
                static_cast<QLabel*>(w)->setMinimumWidth(180);
                static_cast<QLabel*>(w)->setWordWrap(false);
                row->addWidget(w);
                row->addWidget(make(box, page), 1);
                layout->addLayout(row);
                continue;
            }
            layout->addWidget(w);
        }
        // The stretch takes up the spare height, so the rows stay together at the top of a page.
        for (QVBoxLayout* l : pages) l->addStretch(1);
        // A null control stands for a change of the front frame.
        form.onStateChange = [this](Control* c) {
            if (c) refresh(*c);
            else refreshFront();
        };
        // Handling the queued events here lets the screen catch up while the model's code is still
        // running. Input is handled too, so a control's handler can run inside this call.
        form.onRepaint = [this] {
            repaint();
            QApplication::processEvents();
        };
        for (auto& c : controls)
            if (widgets_.count(c.get())) refresh(*c);
        refreshFront();
    }
    // Both hooks capture this view, and the form outlives it, so they must be gone before the view
    // is.
    ~FormView() override {
        form_.onStateChange = nullptr;
        form_.onRepaint = nullptr;
    }

protected:
    // Tells the model about focus, then hands the event on unconsumed so that the widget still
    // reacts to it.
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::FocusIn || e->type() == QEvent::FocusOut) {
            auto it = controlOf_.find(o);
            if (it != controlOf_.end()) {
                if (e->type() == QEvent::FocusIn) it->second->gotFocus();
                else it->second->lostFocus();
            }
        }
        return QWidget::eventFilter(o, e);
    }

private:
    // Creates the widget, connects its user signals and enters it in both maps. It copies no
    // state; that is left to refresh, which finds the widget through widgets_.
    QWidget* make(Control& c, QWidget* page) {
        QWidget* w = nullptr;
        switch (c.kind()) {
        case ControlKind::Label: {
            auto* l = new QLabel(page);
            l->setWordWrap(true);
            w = l;
            break;
        }
        case ControlKind::TextBox: {
            auto* e = new QLineEdit(page);
            // The cursor position goes along with the text because refresh later sets the cursor
            // from the model's caret.
            connect(e, &QLineEdit::textEdited, this, [this, &c, e](const QString& t) {
                if (!updating_) c.type(t.toStdString(), e->cursorPosition());
            });
            w = e;
            break;
        }
        case ControlKind::ComboBox:
        case ControlKind::DropDownList:
        case ControlKind::DriveList: {
            auto* b = new QComboBox(page);
            // Only an editable combo box has a line edit, hence the null test before the second
            // connect.
            b->setEditable(c.kind() == ControlKind::ComboBox);
            connect(b, &QComboBox::activated, this, [this, &c](int i) {
                if (updating_) return;
                // A drive list is selected by its path and not by an index, in the same way as
                // refresh looks it up.
                if (c.kind() == ControlKind::DriveList) c.setPath(c.items().at(i));
                else c.setListIndex(i);
            });
            if (b->lineEdit())
                connect(b->lineEdit(), &QLineEdit::textEdited, this, [this, &c, b](const QString& t) {
                    if (!updating_) c.type(t.toStdString(), b->lineEdit()->cursorPosition());
                });
            w = b;
            break;
        }
        case ControlKind::ListBox:
        case ControlKind::FolderList: {
            auto* l = new QListWidget(page);
            // The mode is set only here, so setMultiSelect has to be called before the view is
            // created.
            if (c.multiSelect()) l->setSelectionMode(QAbstractItemView::MultiSelection);
            connect(l, &QListWidget::itemSelectionChanged, this, [this, &c, l] {
                if (updating_) return;
                // The signal does not say which rows changed, so the rows are compared with the
                // model one by one.
                for (int i = 0; i < l->count(); ++i)
                    if (l->item(i)->isSelected() != c.isSelected(i)) c.setSelected(i, l->item(i)->isSelected());
            });
            w = l;
            break;
        }
        case ControlKind::CheckBox: {
            auto* b = new QCheckBox(page);
            // toggled also fires when refresh calls setChecked, so the flag is needed to stop that
            // from going back to the model.
            connect(b, &QCheckBox::toggled, this, [this, &c](bool on) {
                if (!updating_) c.setChecked(on);
            });
            w = b;
            break;
        }
        case ControlKind::Button: {
            auto* b = new QPushButton(page);
            connect(b, &QPushButton::clicked, this, [this, &c] {
                if (!updating_) c.click();
            });
            w = b;
            break;
        }
        case ControlKind::Shape:
            break;
        }
        w->setObjectName(q(c.name()));
        w->installEventFilter(this);
        widgets_[&c] = w;
        controlOf_[w] = &c;
        return w;
    }

    // A front frame outside the pages built by the constructor leaves the current page as it is.
    void refreshFront() {
        if (form_.frontFrame() >= 0 && form_.frontFrame() < stack_->count()) stack_->setCurrentIndex(form_.frontFrame());
    }

    // Rebuilds the list only when it differs, because clear() also drops the current choice. When
    // the counts differ the comparing loop does not start, so items is not read past its end.
    static void setItems(QComboBox* b, const std::vector<std::string>& items) {
        bool same = b->count() == static_cast<int>(items.size());
        for (int i = 0; same && i < b->count(); ++i) same = b->itemText(i) == q(items[i]);
        if (same) return;
        b->clear();
        for (const std::string& s : items) b->addItem(q(s));
    }

    // Writes a control's whole state to its widget, whatever part of it changed. Controls without
    // a widget are ignored.
    void refresh(Control& c) {
        auto it = widgets_.find(&c);
        if (it == widgets_.end()) return;
        QWidget* w = it->second;
        updating_ = true;
        w->setVisible(c.visible());
        w->setToolTip(q(c.toolTip()));
        if (auto* l = qobject_cast<QLabel*>(w)) {
            l->setText(q(c.caption()));
        } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
            e->setEchoMode(c.masked() ? QLineEdit::Password : QLineEdit::Normal);
            // setText moves the cursor to the end, so equal text is left alone and the caret is
            // set afterwards.
            if (e->text() != q(c.text())) e->setText(q(c.text()));
            e->setCursorPosition(c.caret());
        } else if (auto* b = qobject_cast<QComboBox*>(w)) {
            // The items come first, since the index below refers to the new list.
            setItems(b, c.items());
            if (c.kind() == ControlKind::DriveList) {
                // findText gives -1 for a path that is not among the items, which leaves nothing
                // chosen.
                b->setCurrentIndex(b->findText(q(c.path())));
            } else {
                b->setCurrentIndex(c.listIndex());
                // Choosing an index also changes the edit line, so free text is put back after it:
                // with "other" and index -1 the line may just have been emptied.
                if (b->isEditable() && b->currentText() != q(c.text())) b->setEditText(q(c.text()));
            }
        } else if (auto* l = qobject_cast<QListWidget*>(w)) {
            bool same = l->count() == static_cast<int>(c.items().size());
            for (int i = 0; same && i < l->count(); ++i) same = l->item(i)->text() == q(c.items()[i]);
            if (!same) {
                l->clear();
                for (const std::string& s : c.items()) l->addItem(q(s));
            }
            // Rebuilding the list loses its selection, so this runs after it.
            for (int i = 0; i < l->count(); ++i) l->item(i)->setSelected(c.isSelected(i));
        } else if (auto* b = qobject_cast<QCheckBox*>(w)) {
            b->setText(q(c.caption()));
            b->setChecked(c.checked());
        } else if (auto* b = qobject_cast<QPushButton*>(w)) {
            b->setText(q(c.caption()));
        }
        updating_ = false;
    }

    Form& form_;
    QStackedWidget* stack_;
    std::unordered_map<Control*, QWidget*> widgets_;
    std::unordered_map<QObject*, Control*> controlOf_;
    // True while refresh writes to a widget; the input handlers then return without calling the
    // model.
    bool updating_ = false;
};

}  // namespace

// With a null parent the caller has to delete the view.
QWidget* createFormView(Form& form, QWidget* parent) {
    return new FormView(form, parent);
}

}  // namespace quellon::ui
