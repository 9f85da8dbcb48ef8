#include "TestRegistry.h"

// The entry point of each test executable: it holds the tests of one area of
// the tree, and runs the one its first argument names.
int main(int argc, char* argv[])
{
    return qm::test::runRegisteredTest(argc, argv);
}
