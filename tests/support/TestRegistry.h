#pragma once

namespace qm::test {

// Runs one test object with its own application and QTest's arguments.
using TestRun = int (*)(int argc, char* argv[]);

// Records the test of one source file under that file's base name
// ("tst_mailstate" for ".../tst_mailstate.cpp"). Always true.
bool registerTest(const char* sourceFile, TestRun run);

// Runs the test that argv[1] names, handing it the other arguments; lists the
// recorded tests when none or an unknown one is named.
int runRegisteredTest(int argc, char* argv[]);

// What must happen before a GUI test's application object exists, set by the
// runner of an area whose screens need it (the web engine is set up then).
void setBeforeGuiApplication(void (*hook)());
void beforeGuiApplication();

// Waits a while for the work the test left on the worker pool to end: the
// test's `status`, or a failure when some is still running (what it is is
// logged), so that work that never ends fails the test well within its
// limit instead of holding the program's end.
[[nodiscard]] int endBackgroundWork(int status);

} // namespace qm::test
