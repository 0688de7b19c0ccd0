// The native build asks nothing of the system: a line job there runs under systemd-inhibit.
#include "loader/keep_awake.h"

KeepAwake::KeepAwake(const std::string&) {}

KeepAwake::~KeepAwake() = default;
