// The boot loader's side of the link: its identity as it reported it, the loader's link settings
// put into the settings parameters, and the state that the connection probe and the upload share
// with the application.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "package/package.h"
#include "protocol/exchange.h"
#include "protocol/parameter_map.h"

// The firmware identifier and loader version the boot loader reported (each from two reply bytes,
// high byte first); zero when it reported none.
struct LoaderIdentityWords {
    std::uint16_t firmware_id = 0;
    std::uint16_t loader_version = 0;
};

// What one upload did, for its report: kept from the upload's start to the next upload's.
struct UploadStats {
    bool ran = false; // the upload was started ("LOAD" written)
    std::uint32_t records_total = 0;
    std::uint32_t records_sent = 0; // records that went out (each once; skipped ones not)
    std::uint32_t copies = 0;       // copies of records sent again for lack of a timely answer
    double seconds = 0.0;           // from "LOAD" to the upload's end
    // The loader's answer time to each record answered on its first send, in milliseconds, from
    // the record's last character to the answer's first.
    std::vector<double> answer_ms;
    std::string last_error; // the last line or port error, in words; empty without one
    // The instrument's "dev" and "ver" as read before the upload; empty when not read.
    std::string device_id;
    std::string version_before;
    // "ver" as read after the instrument's restart with the new firmware, where the upload reads
    // it; empty when not read.
    std::string version_after;
};

// What the probe and the upload work on: built by LoaderState::Context from the state of whoever
// runs them (the wizard's application object, each port of a command-line loader).
struct LoaderContext {
    DeviceIO& link;
    ParameterMap& parameters;
    const FirmwarePackage& package;
    LoaderIdentityWords& identity;
    // Check box "Загружать заводские настройки": 0 skips the records of optional regions.
    const std::int32_t& factory_settings;
    // Total upload time estimate, stored by EstimateUploadSeconds when it starts at record 0.
    std::uint32_t& estimated_seconds;
    // The link settings the user chose, taken from the port before the boot loader's are put in
    // place: the instrument is asked again with them after its restart.
    SerialSettings& user_link;
    // The loader query (resource 174; empty when the package has none): after the last record it
    // asks whether the boot loader still answers where the instrument does not.
    std::span<const std::uint8_t> loader_query;
    // Filled by the upload when given.
    UploadStats* stats = nullptr;
};

// What the probe and the upload keep between runs for one device link, beside the link itself,
// its settings parameters and the package.
struct LoaderState {
    // Written by the connection probe and the upload, shown by the outcome pages.
    LoaderIdentityWords identity;
    // Check box "Загружать заводские настройки" of the begin-download page; read by the upload.
    std::int32_t factory_settings = 1;
    // Total upload time estimate, stored by EstimateUploadSeconds.
    std::uint32_t estimated_seconds = 0;
    // What the last upload did.
    UploadStats upload;
    // The user's link settings, as the probe or the upload found them on the port.
    SerialSettings user_link;
    // Set once by whoever reads the package; the bytes live as long as the package.
    std::span<const std::uint8_t> loader_query;

    LoaderContext Context(DeviceIO& link, ParameterMap& parameters, const FirmwarePackage& package) {
        return {link,      parameters,   package, identity, factory_settings, estimated_seconds,
                user_link, loader_query, &upload};
    }
};

// Keeps the port's settings as the user's, unless the port already runs at the boot loader's link
// (an upload after the connection probe: the probe kept them before it changed them).
void RememberUserLink(LoaderContext& context);

// Puts the loader's link codes (header bytes 47 to 49) into "sbit", "len", "prty" and "bps" as
// display values of their lists. With `honour_keep_mask`, a setting whose keep bit is set keeps the
// user's value. The port is not touched.
void ApplyLoaderLinkSettings(ParameterMap& parameters, const PackageHeader& header, bool honour_keep_mask);

// The link settings the upload will run at: `current` with the loader's link settings put over it
// as the upload puts them (the keep mask honoured). The parameters are left as they are.
SerialSettings UploadLinkSettings(ParameterMap& parameters, const PackageHeader& header,
                                  SerialSettings current);

// Whether a loader identity fits the package: the identifier equals the package's, or, with the
// semi-automatic converter, equals it in the low byte.
bool IdentifierAccepted(std::uint16_t reported, const PackageHeader& header, std::int32_t converter_mode);

// What one reply of the boot loader (the result and reply of send_raw_packet) says. The probe and
// the upload read the same forms; each turns them into its own outcome.
enum class LoaderReply {
    Accepted,        // one "U"
    Refused,         // one other byte
    ForeignFirmware, // identity: the firmware identifier does not fit the package
    ForeignLoader,   // identity: the identifier fits, the loader version does not
    FittingIdentity, // identity that fits the package
    Unusable,        // no reply after the retries, line errors, or 2 or 3 bytes
    Uncertain,       // more answers than packets: which record an answer was for is unknown
};

// Judges a reply; a 4-byte reply is stored in `identity` (whatever it says).
LoaderReply JudgeLoaderReply(int send_result, const std::uint8_t* reply, unsigned reply_length,
                             const PackageHeader& header, std::int32_t converter_mode,
                             LoaderIdentityWords& identity);
