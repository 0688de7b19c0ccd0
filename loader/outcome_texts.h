// The outcome pages' texts as plain lines, for programs without the wizard's windows: the
// headline of each RT_RTF text and its lines with placeholders, filled as the outcome pages fill
// them.
#pragma once

#include <string>
#include <vector>

#include "package/package.h"
#include "loader/loader_link.h"

// What the placeholders of the texts are filled with.
struct OutcomeFacts {
    std::string device_id;        // "<dev>": the instrument's "dev" value text
    std::string version;          // "<instrument_ver>": the version it reported after its restart
    LoaderIdentityWords identity; // "<DEV_VERSION>", "<LOADER_VER>": what the boot loader reported
};

// The lines of RT_RTF text `text_id` that say what happened (not the button instructions), with
// "<ver>", "<instrument_ver>", "<dev>", "<dev1>", "<DEV_VERSION>", "<DEV_VERSION1>", "<LOADER_VER>" and
// "<LOADER_VER1>" filled in. The first line is the headline. Empty for an id without a text.
std::vector<std::string> OutcomeTextLines(int text_id, const PackageHeader& header,
                                          const OutcomeFacts& facts);

// The ids this table knows.
bool HasOutcomeText(int text_id);
