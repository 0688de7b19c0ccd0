// The search for an instrument whose link settings are not known: a modal dialog over the sheet
// that runs the core's search on a worker thread, shows what it tries and what it finds, and puts
// the settings of the instrument the user chooses into the settings table's parameters.
#pragma once

#include <windows.h>

#include "protocol/exchange.h"
#include "protocol/parameter_map.h"

namespace Wizard {

// Shows the dialog over `owner` and returns when it is closed: true when the user chose a found
// instrument, whose port, rate, parity, address length and address are then in `settings`. The
// device link's port is closed first, so that the search can open it.
bool RunFindInstrumentDialog(HWND owner, ParameterMap& settings, DeviceIO& link);

// Waits for the searches whose dialog has gone or stopped them: a worker held up in a port's open
// (a Bluetooth port, a gateway's name that takes long to resolve) ends by itself once the open
// returns, closes its port and is joined here. Called once, before the program ends.
void JoinFindWorkers();

} // namespace Wizard
