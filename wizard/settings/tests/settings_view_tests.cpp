// The settings plug-in's form in its Qt view: typed text goes through the
// model's handlers and the view shows what they left.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTest>
#include <memory>

#include "platform/ui/qt/form_view.h"
#include "wizard/contract/tests/wizard_fixture.h"
#include "wizard/settings/settings.h"

namespace quellon::wizard {
namespace {

class SettingsView : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "settings_view_tests";
        static char* argv[] = {name, nullptr};
        if (!QApplication::instance()) app = new QApplication(argc, argv);
    }
    void SetUp() override {
        plugin.init(testing::table(), testing::table());
        plugin.showFirstPanel();
        view.reset(ui::createFormView(plugin.form()));
        view->show();
        view->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    }
    template <class W>
    W* widget(const char* name) {
        return view->findChild<W*>(name);
    }
    static inline QApplication* app = nullptr;
    Settings plugin;
    std::unique_ptr<QWidget> view;
};

TEST_F(SettingsView, TypingIntoANumberBoxKeepsTheDigits) {
    auto* box = widget<QLineEdit>("vMaxCount");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), "5");
    box->setFocus();
    box->selectAll();
    QTest::keyClicks(box, "1a2 b3");
    EXPECT_EQ(box->text(), "123");
    EXPECT_EQ(plugin.form()["vMaxCount"].text(), "123");
    // The caret stays behind the last kept character when a letter is typed in the middle.
    box->setCursorPosition(1);
    QTest::keyClicks(box, "x");
    EXPECT_EQ(box->text(), "123");
    EXPECT_EQ(box->cursorPosition(), 1);
    // Leaving the box normalizes it.
    box->setText("");
    QTest::keyClicks(box, "0");
    widget<QLineEdit>("vTimeout")->setFocus();
    EXPECT_EQ(box->text(), "1");
}

TEST_F(SettingsView, TheViewFollowsTheModel) {
    auto* stack = view->findChild<QStackedWidget*>();
    ASSERT_NE(stack, nullptr);
    EXPECT_EQ(stack->currentIndex(), 3);
    auto* language = widget<QComboBox>("vLanguageVersion");
    EXPECT_EQ(language->currentText(), "English");
    plugin.form()["vLanguageVersion"].setListIndex(0);
    EXPECT_EQ(language->currentText(), "Czech");
    plugin.form()["bDirectory"].click();
    EXPECT_EQ(stack->currentIndex(), 1);
}

}  // namespace
}  // namespace quellon::wizard
