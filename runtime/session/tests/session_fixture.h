#pragma once
// A fixture that builds sessions over the fakes.
#include <gtest/gtest.h>

#include "runtime/session/tests/session_fakes.h"

class SessionTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Global objects as the application server hands them over.
    quellon::Variant globalObjects(bool withTreeManager = false);
    // A new outer session set up with the init values ("name=value").
    quellon::Ref<TQApSession> startSession(const std::vector<std::string>& initValues);
    // The inner session of an outer one.
    TSession* innerOf(TQApSession& outer);
    // A request array (29 elements) with the posted fields.
    quellon::Variant request(const std::map<std::string, std::string>& posted = {});
    quellon::Variant response();
    // Serves a request and gives the page.
    std::string serve(TQApSession& s, int16_t access, const std::map<std::string, std::string>& posted = {});

    // Sessions started by the test; quit at its end, as the application server would.
    std::vector<quellon::Ref<TQApSession>> started;
    quellon::Ref<FakeTemplates> templates;
    quellon::Variant templateManager;  // in place of templates when set
    quellon::Ref<FakeLog> logs;
    quellon::Ref<FakeTexts> texts;
    quellon::Variant textManager;  // in place of texts when set
};
