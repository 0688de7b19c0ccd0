// The command line of a Windows console tool as UTF-8 texts: Windows hands the arguments over in
// UTF-16, and inside the tools every text is UTF-8.
#pragma once

#if defined(_WIN32)
#include <windows.h>

#include <string>
#include <vector>

namespace tulm {

// The arguments after the program's name.
inline std::vector<std::string> Utf8Arguments(int argc, wchar_t** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        const int size = WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, nullptr, 0, nullptr, nullptr);
        std::string arg(size > 0 ? size - 1 : 0, '\0');
        if (size > 1)
            WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, arg.data(), size, nullptr, nullptr);
        args.push_back(std::move(arg));
    }
    return args;
}

} // namespace tulm
#endif
