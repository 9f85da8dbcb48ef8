#include "TestMain.h"

#include "platform/HugePages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace tst_hugepages {

using namespace qm;

namespace {

constexpr std::size_t hugePage = std::size_t(2) << 20;

// Whether every page of [begin, begin + size) is resident.
bool resident(void* begin, std::size_t size)
{
    const auto page = std::size_t(sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> pages((size + page - 1) / page);
    if (mincore(begin, size, pages.data()) != 0)
        return false;
    for (const unsigned char state : pages) {
        if ((state & 1) == 0)
            return false;
    }
    return true;
}

} // namespace

class TestHugePages : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The heap's start is made resident while the program already writes to
    // it: what it wrote stays, and the pages it has not touched are there.
    void populatingKeepsWhatThePagesHold()
    {
        constexpr std::size_t mapped = 5 * hugePage;
        void* mapping = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        QVERIFY(mapping != MAP_FAILED);
        auto* bytes = static_cast<char*>(mapping);
        const auto aligned = (reinterpret_cast<std::uintptr_t>(bytes) + hugePage - 1) & ~(hugePage - 1);
        char* heap = reinterpret_cast<char*>(aligned);
        constexpr std::size_t populated = 3 * hugePage;
        const char written[] = "kept while populating";
        std::memcpy(heap + hugePage + 100, written, sizeof written);

        HugePages::advise(heap, populated);
        HugePages::populateInBackground(heap, populated);
        std::memcpy(heap + 2 * hugePage + 7, written, sizeof written);

        QTRY_VERIFY(resident(heap, populated));
        QCOMPARE(QByteArray(heap + hugePage + 100), QByteArray(written));
        QCOMPARE(QByteArray(heap + 2 * hugePage + 7), QByteArray(written));
        QCOMPARE(heap[0], '\0');
        QVERIFY(!resident(heap + populated, hugePage));
        munmap(mapping, mapped);
    }
};

QM_TEST_MAIN(TestHugePages)

} // namespace tst_hugepages
#include "tst_hugepages.moc"
