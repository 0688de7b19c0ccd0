// The connection probe: the boot loader's link settings, the loader query and the page for the
// loader's reply.
#include "loader/connection_probe.h"

#include <string>

#include "ids_texts.h"
#include "protocol/device_ops.h"
#include "protocol/exchange.h"

PageOutcome JudgeProbeReply(int send_result, const std::uint8_t* reply, unsigned reply_length,
                            const PackageHeader& header, std::int32_t converter_mode,
                            LoaderIdentityWords& identity) {
    switch (JudgeLoaderReply(send_result, reply, reply_length, header, converter_mode, identity)) {
    case LoaderReply::Accepted:
    case LoaderReply::FittingIdentity:
        return {WizardPage::BeginDown, 0, false};
    case LoaderReply::Refused:
        return {WizardPage::NoLoading, IDR_RTF_159, false};
    case LoaderReply::ForeignFirmware:
        return {WizardPage::NoLoading, IDR_RTF_157, false};
    case LoaderReply::ForeignLoader:
        return {WizardPage::NoLoading, IDR_RTF_158, false};
    case LoaderReply::Uncertain:
        return {WizardPage::NoLoading, IDR_RTF_190, false};
    case LoaderReply::Unusable:
        break;
    }
    return {WizardPage::NoCarrierLoad, 0, false};
}

PageOutcome ProbeLoader(LoaderContext& context, std::span<const std::uint8_t> loader_query) {
    Sio& port = context.link.port;
    // The probe always starts from the user's settings (the settings page has just put them in).
    context.user_link = port.settings;
    port.Close();
    ApplyLoaderLinkSettings(context.parameters, context.package.header, false);
    apply_link_settings(context.parameters, port.settings);
    if (port.Open() < 0)
        return {WizardPage::NoLoading, IDR_RTF_186, true};
    if (loader_query.empty())
        return {WizardPage::Stay, 0, false};

    context.identity = {};
    std::uint8_t reply[4] = {};
    unsigned reply_length = 0;
    std::string error_text; // the probe shows pages, not the exchange's texts
    const int result =
        send_raw_packet(context.link, loader_query.data(), static_cast<std::uint16_t>(loader_query.size()),
                        reply, reply_length, error_text);
    return JudgeProbeReply(result, reply, reply_length, context.package.header, port.settings.ConverterMode,
                           context.identity);
}
