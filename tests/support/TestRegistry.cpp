#include "TestRegistry.h"

#include "core/WorkerPool.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace qm::test {

namespace {

void (*guiApplicationHook)() = nullptr;

std::map<std::string, TestRun>& tests()
{
    static std::map<std::string, TestRun> registered;
    return registered;
}

std::string baseName(const std::string& path)
{
    const std::string file = path.substr(path.find_last_of('/') + 1);
    return file.substr(0, file.find('.'));
}

int listTests(const char* program)
{
    std::fprintf(stderr, "Usage: %s <test> [QTest arguments]\nTests:\n", program);
    for (const auto& entry : tests())
        std::fprintf(stderr, "  %s\n", entry.first.c_str());
    return 2;
}

} // namespace

bool registerTest(const char* sourceFile, TestRun run)
{
    tests().emplace(baseName(sourceFile), run);
    return true;
}

int runRegisteredTest(int argc, char* argv[])
{
    if (argc < 2)
        return listTests(argv[0]);
    const auto found = tests().find(argv[1]);
    if (found == tests().end())
        return listTests(argv[0]);
    std::vector<char*> arguments{argv[0]};
    arguments.insert(arguments.end(), argv + 2, argv + argc);
    // QtTest drops every message after its 2000th of a run, and a failing
    // row late in a long run then fails without the log that tells why.
    static char maxWarnings[] = "-maxwarnings";
    static char unlimited[] = "0";
    const bool limited = std::any_of(argv + 2, argv + argc,
                                     [](const char* argument) { return std::strcmp(argument, maxWarnings) == 0; });
    if (!limited)
        arguments.insert(arguments.end(), {maxWarnings, unlimited});
    const int count = int(arguments.size());
    arguments.push_back(nullptr);
    return found->second(count, arguments.data());
}

void setBeforeGuiApplication(void (*hook)())
{
    guiApplicationHook = hook;
}

void beforeGuiApplication()
{
    if (guiApplicationHook)
        guiApplicationHook();
}

int endBackgroundWork(int status)
{
    if (finishWorkerPool(std::chrono::minutes(1)))
        return status;
    std::fprintf(stderr, "FAIL!  : background work the test started was still running a minute after its end\n");
    return status != 0 ? status : 1;
}

} // namespace qm::test
