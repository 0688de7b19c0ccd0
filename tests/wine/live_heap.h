// The program's own live heap, counted by a test build of the wizard (zorvane_counted.exe): every
// operator new and delete of the program's code, apart from what Wine's libraries allocate
// for themselves. The counts sit in a named shared block that a test reads from outside.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

namespace live_heap {

struct Counts {
    volatile LONG64 blocks; // blocks allocated and not yet freed
    volatile LONG64 bytes;  // their bytes as asked for
};

inline std::wstring BlockName(DWORD pid) {
    return L"Local\\Zorvane.LiveHeap." + std::to_wstring(pid);
}

// The counts of process `pid`, read once; false when it is not a counting build.
inline bool Read(DWORD pid, Counts& counts) {
    HANDLE mapping = OpenFileMappingW(FILE_MAP_READ, FALSE, BlockName(pid).c_str());
    if (mapping == nullptr)
        return false;
    const void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, sizeof(Counts));
    if (view != nullptr) {
        const auto* shared = static_cast<const Counts*>(view);
        counts.blocks = shared->blocks;
        counts.bytes = shared->bytes;
        UnmapViewOfFile(view);
    }
    CloseHandle(mapping);
    return view != nullptr;
}

} // namespace live_heap
