// A COM port published in the computer's list of serial ports, under the name the settings and
// loading tests first gave it; new tests include tests/wine/support/port_list.h directly.
#pragma once

#include "tests/wine/support/port_list.h"

namespace winsim {
using PublishedPort = wine_test::PortList;
} // namespace winsim
