#pragma once

#include "TempAppFolder.h"
#include "TestRegistry.h"

#include "platform/PendingWork.h"

#include <QApplication>
#include <QCoreApplication>
#include <QTest>
// Not the QtTest umbrella, which drags all of Qt Core into every test; the
// tests build their dates in UTC, so the time zone comes along.
#include <QTimeZone>

#include <type_traits>

// Registers the test object of this source file with the area's test
// executable, which runs it like QTEST_GUILESS_MAIN when asked for it, with
// the program's folders isolated in a fresh temporary folder for the whole
// run. What is still pending at the end is finished while the test object
// lives, and what its going left behind after it; work the tests left on the
// worker pool that does not end fails the run, named, instead of holding its
// end. Written inside the file's own namespace.
#define QM_TEST_MAIN(TestObject) QM_REGISTER_TEST(QCoreApplication, TestObject)

// The same for tests that need a GUI application (view-models, QML): a
// widgets one, as the program's, so that file dialogs can open.
#define QM_TEST_GUI_MAIN(TestObject) QM_REGISTER_TEST(QApplication, TestObject)

#define QM_REGISTER_TEST(Application, TestObject)                                                                      \
    [[maybe_unused]] const bool qmTestRegistered = qm::test::registerTest(__FILE__, [](int argc, char* argv[]) {       \
        qm::test::TempAppFolder folders;                                                                               \
        if constexpr (std::is_base_of_v<QGuiApplication, Application>)                                                 \
            qm::test::beforeGuiApplication();                                                                          \
        Application app(argc, argv);                                                                                   \
        int status = 0;                                                                                                \
        {                                                                                                              \
            TestObject test;                                                                                           \
            QTEST_SET_MAIN_SOURCE_PATH                                                                                 \
            status = QTest::qExec(&test, argc, argv);                                                                  \
            qm::PendingWork::finishAll();                                                                              \
            status = qm::test::endBackgroundWork(status);                                                              \
        }                                                                                                              \
        qm::PendingWork::finishAll();                                                                                  \
        return status;                                                                                                 \
    });
