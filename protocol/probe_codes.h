// Results of a wake probe: the Modbus RTU, Modbus ASCII or DCON-style frame sent to a silent
// instrument (exchange_probe), and of unpacking its answer (parse_probe_answer). In link modes 2 to
// 4 exchange_parameter returns these.
#pragma once

enum : int {
    kProbeOk = 0,
    kProbeTimeouts = 2,     // no answer to any send
    kProbeLineErrors = 3,   // a line error on every send
    kProbeBadChecksum = 4,  // checksum wrong, or too short or malformed to carry one
    kProbeNoEcho = 5,       // a Modbus answer that is not the echo of the request
    kProbeNoBang = 5,       // a DCON-style answer that does not begin with '!'
    kProbeOtherAddress = 6, // well formed, from another address
    kProbeLongAddress = -1, // wake frames exist only for 8-bit addresses
};
