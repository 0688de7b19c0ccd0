// The support of the tests under Wine under the name the driver's tests first gave it; new tests
// include tests/wine/support/ directly.
#pragma once

#include "tests/wine/support/desktop.h"
#include "tests/wine/support/paths.h"
#include "tests/wine/support/wizard_pages.h"

namespace driver_test {
using namespace wine_test;
} // namespace driver_test
