// Reading a preset file costs memory in proportion to the file, not to the size limit. The
// largest single allocation made while reading is recorded by this test program's own
// operator new.

#include "PresetFile.h"
#include "TestFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

namespace {
std::atomic<bool> g_recording{false};
std::atomic<std::size_t> g_largest{0};

void record(std::size_t n) {
    if (!g_recording.load(std::memory_order_relaxed))
        return;
    std::size_t seen = g_largest.load(std::memory_order_relaxed);
    while (n > seen && !g_largest.compare_exchange_weak(seen, n)) {
    }
}
} // namespace

void* operator new(std::size_t n) {
    record(n);
    if (void* p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

// A preset document of about `bytes` bytes (blanks pad it to the size).
std::string presetText(std::size_t bytes) {
    const std::string body = "{\"filelist\":[],\"list\":[{\"key\":\"K\",\"tempname\":\"t\"}],"
                             "\"defaultkey\":\"K\"}";
    return body + std::string(bytes > body.size() ? bytes - body.size() : 0, ' ');
}

} // namespace

TEST(PresetFileRead, MemoryFollowsTheFileNotTheLimit) {
    mc::test::TempFolder dir;
    struct Row {
        const char* name;
        std::size_t bytes;
        std::size_t largestAllowed; // the largest single allocation while reading
    };
    const Row rows[] = {
        {"a preset file of 2 kB", 2048, 64 * 1024},
        {"one of 40 kB", 40 * 1024, 256 * 1024},
        {"one of 3 MB", 3 << 20, 8 << 20},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string path = dir.file("setting.json");
        ASSERT_TRUE(mc::test::writeFile(path, presetText(r.bytes)));
        g_largest = 0;
        g_recording = true;
        nlohmann::ordered_json doc;
        EXPECT_NO_THROW(doc = mc::ReadPresetFile(path));
        g_recording = false;
        EXPECT_EQ(doc.value("defaultkey", ""), "K");
        EXPECT_LE(g_largest.load(), r.largestAllowed);
    }
}
