// The QApComp library's classes, as the registry and its loaders see them.
#include "components/basic/cbutton.h"
#include "components/basic/ccheckbox.h"
#include "components/basic/ccheckbox2.h"
#include "components/basic/cchoice.h"
#include "components/basic/cedit.h"
#include "components/basic/cimgbutton.h"
#include "components/basic/clabel.h"
#include "components/basic/clangpanel.h"
#include "components/basic/clocalizer.h"
#include "components/basic/cpanel.h"
#include "components/basic/cradiopanel.h"
#include "components/basic/ctextarea.h"
#include "components/basic/cuser.h"
#include "platform/automation/factory.h"

// The same thirteen classes are listed again in registerComponentClasses of the tests'
// comp_fakes.cpp, which registers them in the test process instead. A class added here must be
// added there too, or the tests cannot create it by its progID. The entries are addresses, so
// staticClassInfo() has to return a reference to a lasting object.
QUELLON_INPROC_SERVER(&TCPanel::staticClassInfo(), &TCImgButton::staticClassInfo(), &TCLabel::staticClassInfo(),
                      &TCEdit::staticClassInfo(), &TCTextArea::staticClassInfo(), &TCButton::staticClassInfo(),
                      &TCCheckBox::staticClassInfo(), &TCCheckBox2::staticClassInfo(), &TCRadioPanel::staticClassInfo(),
                      &TCChoice::staticClassInfo(), &TCLocalizer::staticClassInfo(), &TCLangPanel::staticClassInfo(),
                      &TCUser::staticClassInfo())
