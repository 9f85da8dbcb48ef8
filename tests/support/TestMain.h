#pragma once

#include "TempAppFolder.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QTest>
// Not the QtTest umbrella, which drags all of Qt Core into every test; the
// tests build their dates in UTC, so the time zone comes along.
#include <QTimeZone>

// Like QTEST_GUILESS_MAIN, with the program's folders isolated in a fresh
// temporary folder for the whole run.
#define QM_TEST_MAIN(TestObject)                                                                                       \
    int main(int argc, char* argv[])                                                                                   \
    {                                                                                                                  \
        qm::test::TempAppFolder folders;                                                                               \
        QCoreApplication app(argc, argv);                                                                              \
        TestObject test;                                                                                               \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                     \
        return QTest::qExec(&test, argc, argv);                                                                        \
    }

// The same for tests that need a GUI application (view-models, QML).
#define QM_TEST_GUI_MAIN(TestObject)                                                                                   \
    int main(int argc, char* argv[])                                                                                   \
    {                                                                                                                  \
        qm::test::TempAppFolder folders;                                                                               \
        QGuiApplication app(argc, argv);                                                                               \
        TestObject test;                                                                                               \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                     \
        return QTest::qExec(&test, argc, argv);                                                                        \
    }
