#pragma once
// A Qt 6 Widgets view of any form model: one page a frame, the front frame
// shown; the widgets follow every change of the model (also by code) and the
// user's input goes back through the model's own calls, so its handlers run.
// Qt stays out of this header.
class QWidget;

namespace quellon::ui {

class Form;

// The view lives as a child of `parent`; the form must outlive it.
QWidget* createFormView(Form& form, QWidget* parent = nullptr);

}  // namespace quellon::ui
