// Which common controls the program got: the version of the side-by-side assembly that the
// program's manifest bound comctl32.dll to, else the version the loaded comctl32.dll reports.
#pragma once

namespace ui {

// The major version (6 with the manifest's dependency, 5 without); 0 if comctl32.dll is not loaded.
int CommonControlsVersion();

} // namespace ui
