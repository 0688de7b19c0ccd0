// The command line of a Windows console tool as UTF-8 texts: Windows hands the arguments over in
// UTF-16, and inside the tools every text is UTF-8.
#pragma once

#if defined(_WIN32)
#include <string>
#include <vector>

#include "text/utf16.h"

namespace tulm {

// The arguments after the program's name.
inline std::vector<std::string> Utf8Arguments(int argc, wchar_t** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i)
        args.push_back(text::Narrow(argv[i]));
    return args;
}

} // namespace tulm
#endif
