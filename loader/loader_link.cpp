// The boot loader's side of the link: its link settings put into the settings parameters, and the
// judgement of its replies.
#include "loader/loader_link.h"

#include <string>
#include <utility>
#include <vector>

#include "protocol/device_ops.h"
#include "protocol/exchange.h"
#include "protocol/wire_constants.h"

namespace {

// Bits of the keep mask: a set bit keeps the user's value of that setting.
enum : unsigned {
    kKeepStopBits = 0x1,
    kKeepDataBits = 0x2,
    kKeepParity = 0x4,
    kKeepBaud = 0x8,
};

void PutCode(ParameterMap& parameters, const char* name, unsigned code) {
    Parameter* parameter = nullptr;
    if (!FindParameter(parameters, name, parameter))
        return; // a setting the program does not have stays unset
    parameter->set_value_text(list_item_at(std::to_string(code), *parameter));
}

} // namespace

void ApplyLoaderLinkSettings(ParameterMap& parameters, const PackageHeader& header, bool honour_keep_mask) {
    const unsigned keep = honour_keep_mask ? header.LoaderKeepMask() : 0u;
    if (!(keep & kKeepStopBits))
        PutCode(parameters, "sbit", header.LoaderStopCode());
    if (!(keep & kKeepDataBits))
        PutCode(parameters, "len", header.LoaderLengthCode());
    if (!(keep & kKeepParity))
        PutCode(parameters, "prty", header.LoaderParityCode());
    if (!(keep & kKeepBaud))
        PutCode(parameters, "bps", header.loader_baud_code);
}

SerialSettings UploadLinkSettings(ParameterMap& parameters, const PackageHeader& header,
                                  SerialSettings current) {
    // The upload's own steps, tried on the parameters and taken back.
    std::vector<std::pair<Parameter*, std::string>> saved;
    for (const char* name : {"sbit", "len", "prty", "bps"}) {
        Parameter* parameter = nullptr;
        if (FindParameter(parameters, name, parameter))
            saved.emplace_back(parameter, parameter->value_text);
    }
    ApplyLoaderLinkSettings(parameters, header, true);
    apply_link_settings(parameters, current);
    for (auto& [parameter, text] : saved)
        parameter->value_text = std::move(text);
    return current;
}

void RememberUserLink(LoaderContext& context) {
    const Sio& port = context.link.port;
    if (port.link_mode.load(std::memory_order_relaxed) != kLinkLoader)
        context.user_link = port.settings;
}

bool IdentifierAccepted(std::uint16_t reported, const PackageHeader& header, std::int32_t converter_mode) {
    if (reported == header.firmware_id)
        return true;
    // Loaders behind a semi-automatic converter are matched on the identifier's low byte alone.
    return converter_mode == kConverterSemiAutomatic && (reported & 0xFF) == (header.firmware_id & 0xFF);
}

LoaderReply JudgeLoaderReply(int send_result, const std::uint8_t* reply, unsigned reply_length,
                             const PackageHeader& header, std::int32_t converter_mode,
                             LoaderIdentityWords& identity) {
    if (send_result == kPacketUncertain)
        return LoaderReply::Uncertain;
    if (send_result != kPacketReply)
        return LoaderReply::Unusable;
    if (reply_length == 1)
        return reply[0] == static_cast<std::uint8_t>(wire::kLoaderAccepted) ? LoaderReply::Accepted
                                                                            : LoaderReply::Refused;
    if (reply_length != wire::kMaxLoaderReply)
        return LoaderReply::Unusable;
    identity.firmware_id = static_cast<std::uint16_t>(reply[0] << 8 | reply[1]);
    identity.loader_version = static_cast<std::uint16_t>(reply[2] << 8 | reply[3]);
    if (!IdentifierAccepted(identity.firmware_id, header, converter_mode))
        return LoaderReply::ForeignFirmware;
    if (identity.loader_version != header.loader_version)
        return LoaderReply::ForeignLoader;
    return LoaderReply::FittingIdentity;
}
