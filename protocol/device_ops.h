// Device operations: reads and writes of parameters through the current device link, and the link
// settings copied from the settings parameters into the port.
#pragma once

#include "protocol/exchange.h"
#include "protocol/parameter.h"
#include "serial/sio.h"

class ParameterMap;

// exchange_parameter with the request flag 1 on the current device. 1 without a current device.
int read_parameter(Parameter& parameter);
// A value text of "Нет данных" is not written (0); otherwise exchange_parameter with the flag 0.
int write_parameter(Parameter& parameter);
// Nothing is written (0) for a local parameter or one named "dev" or "ver" (any letter case).
int write_unless_local(Parameter& parameter);

// The same on a given link, for code that drives a link of its own (one per port).
int read_parameter(DeviceIO& link, Parameter& parameter);
int write_parameter(DeviceIO& link, Parameter& parameter);
int write_unless_local(DeviceIO& link, Parameter& parameter);

// Copies "port", "bps", "Addr", "Alen", "Len", "sbit", "Preo" and "prty" from the map into the
// settings; a name missing from the map leaves its setting as it is.
void apply_link_settings(const ParameterMap& map, SerialSettings& settings);
// The same into the current device's port (nothing without a current device).
void apply_link_settings(const ParameterMap& map);
