#pragma once
// The one QApplication that a test program's windows need: made at the first call, kept while the
// program runs.
#include <QApplication>

inline void ensureQtApplication() {
    static int argc = 1;
    static char name[] = "console_tests";
    static char* argv[] = {name, nullptr};
    if (!QApplication::instance()) new QApplication(argc, argv);
}
