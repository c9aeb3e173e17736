// main() of the widget tests: a fresh private runtime directory, then the Qt Test run.
#pragma once

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>

// The variable is set before QApplication is built, so whatever reads it during start-up already
// gets the private directory. `runtime` is declared first and so destroyed last, which keeps the
// directory in place until the test object and the application are gone. The exit code is qExec's
// result.
#define ZYNTRA_GUI_TEST_MAIN(TestClass)                                                                                \
    int main(int argc, char **argv)                                                                                    \
    {                                                                                                                  \
        QTemporaryDir runtime; /* created 0700 */                                                                      \
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));                                                 \
        QApplication app(argc, argv);                                                                                  \
        TestClass test;                                                                                                \
        return QTest::qExec(&test, argc, argv);                                                                        \
    }
