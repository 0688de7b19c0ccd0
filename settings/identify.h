// The instrument check that Next on the settings page runs: read "dev" and "ver" over the TULM
// protocol, wake a silent instrument from Modbus RTU, Modbus ASCII or the DCON-style protocol, and
// compare the identifier with the package's.
#pragma once

#include "package/package.h"
#include "loader/page_outcome.h"
#include "protocol/exchange.h"
#include "protocol/parameter_map.h"

// How often the identifier is read at most: a wake frame that succeeds starts another read, and an
// instrument that answers every wake frame and yet stays silent to "dev" ends after this many.
inline constexpr int kIdentifyRounds = 3;

// Runs the check on `link` as it stands (open or closed), in the link mode of its own port, with
// the "dev" and "ver" parameters of `parameters`, which it first sets to "Нет данных": they hold
// only what this instrument reports. The port's mode is left at the TULM exchange.
// Outcomes: WizardPage::Next when the identifier equals the package's (letter case ignored);
// NoLoading with text 135 for another identifier, 142 when "dev" could not be read (226 when the
// line brought more than answers meanwhile, see LineAtFault), 143 when "ver" could not; NoCarrier with text
// 141 when the instrument stayed silent through the wake frames.
PageOutcome IdentifyInstrument(DeviceIO& link, ParameterMap& parameters, const PackageHeader& header);

// Whether the line, while the instrument was checked, brought what no instrument sends: its
// requests echoed back, or noise before the answers (a byte at each turn of an unbiased line).
// Such a line, not the instrument, is then the likely reason why the identifier could not be read.
bool LineAtFault(const LineNotes& seen);

// Whether two identifiers are equal when the letter case of Latin and Cyrillic letters is ignored.
bool IdentifiersEqual(std::string_view reported, std::string_view expected);
