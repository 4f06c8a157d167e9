/*
 * Takes one ScriptedUi through answers, a refusal, a message and a pause, and reads the time
 * through os::now to show that the clock is replaced.
 */
#include <gtest/gtest.h>

#include "platform/ui/scripted_ui.h"

using namespace quellon::ui;

TEST(ScriptedUi, AnswersInOrderRefusesUnscriptedBoxesAndSleepsOnItsClock) {
    ScriptedUi ui;
    auto start = quellon::os::now();
    ui.answer(Answer::No);
    ui.answer(Answer::Yes);
    EXPECT_EQ(ui.messageBox("a", "c", Buttons::YesNo, Icon::Question), Answer::No);
    EXPECT_EQ(ui.messageBox("b", "c", Buttons::YesNo, Icon::Question), Answer::Yes);
    EXPECT_THROW(ui.messageBox("c", "c", Buttons::YesNo, Icon::Question), std::logic_error);
    ui.showMessage("plain");
    // "c" is listed although its box threw, because a box is recorded before its answer is looked
    // up.
    EXPECT_EQ(ui.texts(), (std::vector<std::string>{"a", "b", "c", "plain"}));
    ui.sleep(std::chrono::seconds(90));
    EXPECT_EQ(quellon::os::now() - start, std::chrono::seconds(90));
    EXPECT_THROW(ui.openFile({}), std::logic_error);
}
