// The allocator settings of the in-process engine: large blocks come from the
// heap and stay there until the engine is done. They hold for the whole process,
// so the order of the functions below matters.
#include "core/run/enginememory.h"
#include "support/testsupport.h"

#include <QtTest>

#include <cstdlib>
#include <cstring>

#include <malloc.h>

using namespace velmo;

namespace {

constexpr size_t blockBytes = size_t(96) << 20; // as large as the engine's biggest tensors

#if defined(__SANITIZE_ADDRESS__)
constexpr bool ownAllocator = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool ownAllocator = true;
#else
constexpr bool ownAllocator = false;
#endif
#else
constexpr bool ownAllocator = false;
#endif

// Bytes in blocks the allocator mapped from the kernel one by one.
size_t mappedBytes()
{
    return mallinfo2().hblkhd;
}

// Allocates a large block, touches every page and reports whether it was mapped on its own.
bool largeBlockMapped(void** block)
{
    const size_t before = mappedBytes();
    *block = std::malloc(blockBytes);
    std::memset(*block, 1, blockBytes);
    return mappedBytes() >= before + blockBytes;
}

} // namespace

class TestEngineMemory : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        if (ownAllocator)
            QSKIP("the sanitizer's allocator takes the C library's place");
    }

    // The user's own allocator settings are left alone.
    void usersTunablesStay()
    {
        qputenv("GLIBC_TUNABLES", "glibc.malloc.arena_max=2");
        keepEngineMemory();
        qunsetenv("GLIBC_TUNABLES");
        void* block = nullptr;
        QVERIFY(largeBlockMapped(&block));
        std::free(block);
    }

    // From then on a large block comes from the heap, and a freed one stays for
    // the next operation until the engine is done.
    void largeBlocksKeptUntilReleased()
    {
        keepEngineMemory();
        void* block = nullptr;
        QVERIFY(!largeBlockMapped(&block));
        const double withBlock = test::processStatusMiB("VmRSS:");
        std::free(block);
        QVERIFY2(test::processStatusMiB("VmRSS:") > withBlock - 16,
                 qPrintable(QString::number(test::processStatusMiB("VmRSS:"))));
        void* again = std::malloc(blockBytes);
        QVERIFY(mallinfo2().hblkhd < blockBytes);
        std::free(again);
        releaseEngineMemory();
        QVERIFY2(test::processStatusMiB("VmRSS:") < withBlock - 64,
                 qPrintable(QStringLiteral("%1 MiB with the block, %2 after")
                                .arg(withBlock)
                                .arg(test::processStatusMiB("VmRSS:"))));
    }
};

QTEST_MAIN(TestEngineMemory)
#include "tst_enginememory.moc"
