#include "TestRegistry.h"

#ifdef QM_TEST_WEB_ENGINE
#include "ui/reading/WebEngineSetup.h"
#endif

// The entry point of each test executable: it holds the tests of one area of
// the tree, and runs the one its first argument names.
int main(int argc, char* argv[])
{
#ifdef QM_TEST_WEB_ENGINE
    // Screens that show HTML mail need the web engine before the application.
    qm::test::setBeforeGuiApplication(&qm::initializeWebEngine);
#endif
    return qm::test::runRegisteredTest(argc, argv);
}
