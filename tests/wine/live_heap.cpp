// A counting operator new and delete for the test build zorvane_counted.exe: each block carries
// its size in a header, and the live blocks and bytes are kept in a named shared block (see
// live_heap.h) that the end-to-end tests read after each upload. What Wine's own libraries
// allocate (HeapAlloc inside user32, comctl32, riched20) does not pass through here, so a growth
// that shows here is the program's own.
#include "tests/wine/live_heap.h"

#include <cstdlib>
#include <new>

namespace {

// Until the shared block exists (allocations of static initialisers), the counts go here.
live_heap::Counts g_early{};
live_heap::Counts* g_counts = &g_early;

// A header that keeps the block's alignment.
constexpr std::size_t kHeader = 16;

void* Allocate(std::size_t size) {
    void* raw = std::malloc(size + kHeader);
    if (raw == nullptr)
        return nullptr;
    *static_cast<std::size_t*>(raw) = size;
    InterlockedIncrement64(&g_counts->blocks);
    InterlockedExchangeAdd64(&g_counts->bytes, static_cast<LONG64>(size));
    return static_cast<char*>(raw) + kHeader;
}

void Release(void* block) {
    if (block == nullptr)
        return;
    void* raw = static_cast<char*>(block) - kHeader;
    InterlockedDecrement64(&g_counts->blocks);
    InterlockedExchangeAdd64(&g_counts->bytes, -static_cast<LONG64>(*static_cast<std::size_t*>(raw)));
    std::free(raw);
}

void* AllocateOrThrow(std::size_t size) {
    for (;;) {
        if (void* block = Allocate(size == 0 ? 1 : size))
            return block;
        std::new_handler handler = std::get_new_handler();
        if (handler == nullptr)
            throw std::bad_alloc();
        handler();
    }
}

// The shared block, made before main: CreateFileMapping does not allocate through operator new.
struct Publisher {
    Publisher() {
        const std::wstring name = live_heap::BlockName(GetCurrentProcessId());
        HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                            sizeof(live_heap::Counts), name.c_str());
        if (mapping == nullptr)
            return;
        auto* shared = static_cast<live_heap::Counts*>(
            MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(live_heap::Counts)));
        if (shared == nullptr)
            return;
        // Still one thread: the early counts move over whole.
        shared->blocks = g_early.blocks;
        shared->bytes = g_early.bytes;
        g_counts = shared;
        // The mapping handle stays open for the program's life.
    }
} g_publisher;

} // namespace

void* operator new(std::size_t size) {
    return AllocateOrThrow(size);
}
void* operator new[](std::size_t size) {
    return AllocateOrThrow(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return Allocate(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return Allocate(size == 0 ? 1 : size);
}
void operator delete(void* block) noexcept {
    Release(block);
}
void operator delete[](void* block) noexcept {
    Release(block);
}
void operator delete(void* block, std::size_t) noexcept {
    Release(block);
}
void operator delete[](void* block, std::size_t) noexcept {
    Release(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
    Release(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
    Release(block);
}
