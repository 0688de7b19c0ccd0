// Texts of the instrument's error codes, restart causes and sensor status codes.
#pragma once

#include <cstdint>
#include <string>

// The text of an instrument error code (data byte 0 of an n.Err answer); empty for unlisted codes.
std::string describe_error_code(int code);

// The text of byte 2 of an "exit" answer: why the instrument last restarted.
std::string describe_restart_cause(int code);

// Status 0xF0..0xFF in byte 0 of a measured value ("rEAd", "r.CAL", "rd.rg", "Set.P", "r.OUt");
// statuses 0xF3 and 0xF5 are refined by the sub-code in byte 3. A set point ("Set.P") reads 0xFA and
// 0xFB as texts of its regulator.
std::string describe_measured_status(std::uint8_t status, std::uint8_t subcode, bool setpoint);

// Status 0xF0..0xFF in byte 0 of a key, program or output state ("r.kEY", "r.PrG", "r.StP", "r.St").
std::string describe_control_status(std::uint8_t status);
