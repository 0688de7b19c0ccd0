#include "settings/identify.h"

#include "ids_texts.h"
#include "protocol/device_ops.h"
#include "settings/cell_values.h"

namespace {

PageOutcome Outcome(WizardPage page, int text_id) {
    // Every outcome page shows its text with the text control disabled.
    return PageOutcome{page, text_id, false};
}

// The three wake frames in their order; true as soon as one is answered. Each is one exchange with
// a parameter of its own, so that the identity parameters keep the read's value and error text.
bool WakeInstrument(DeviceIO& link) {
    for (const std::uint8_t mode : {kLinkModbusRtu, kLinkModbusAscii, kLinkDcon}) {
        link.port.link_mode.store(mode, std::memory_order_relaxed);
        Parameter probe;
        if (exchange_parameter(link, probe, 0) == kExchangeOk) {
            link.port.link_mode.store(kLinkTulm, std::memory_order_relaxed);
            return true;
        }
    }
    link.port.link_mode.store(kLinkTulm, std::memory_order_relaxed);
    return false;
}

} // namespace

bool LineAtFault(const LineNotes& seen) {
    return seen.echoes > 0 || seen.stray > 0;
}

bool IdentifiersEqual(std::string_view reported, std::string_view expected) {
    return FoldLetterCase(reported) == FoldLetterCase(expected);
}

PageOutcome IdentifyInstrument(DeviceIO& link, ParameterMap& parameters, const PackageHeader& header) {
    Parameter* dev = nullptr;
    Parameter* ver = nullptr;
    // The application creates both at start-up; a map without them cannot identify anything.
    if (!FindParameter(parameters, "dev", dev) || !FindParameter(parameters, "ver", ver))
        return Outcome(WizardPage::NoLoading, IDR_RTF_142);
    // A read that fails leaves a value as it was: what an earlier instrument reported must never
    // be shown for this one.
    dev->set_value_text(kNoData);
    ver->set_value_text(kNoData);
    // What the line does besides answering is counted from here on.
    link.port.line_seen = {};

    // A wake frame that is answered starts the reads again. An instrument that answers every wake
    // frame but never "dev" would hold the page for ever, so the identifier is read at most
    // kIdentifyRounds (3) times; no wake frame follows the last silent read, and the outcome is the
    // no-connection page.
    for (int round = 1;; ++round) {
        link.port.link_mode.store(kLinkTulm, std::memory_order_relaxed);
        const bool dev_read = read_parameter(link, *dev) == kExchangeOk;
        const bool ver_read = dev_read && read_parameter(link, *ver) == kExchangeOk;
        if (dev_read && ver_read) {
            if (IdentifiersEqual(dev->value_text, header.DeviceIdText()))
                return Outcome(WizardPage::Next, 0);
            return Outcome(WizardPage::NoLoading, IDR_RTF_135);
        }
        // Only silence on the identifier read calls for the wake frames; a failed version read
        // never does, whatever its error.
        if (dev->error_text == kTextTimeout) {
            if (round < kIdentifyRounds && WakeInstrument(link))
                continue;
            return Outcome(WizardPage::NoCarrier, IDR_RTF_141);
        }
        if (dev_read)
            return Outcome(WizardPage::NoLoading, IDR_RTF_143);
        return Outcome(WizardPage::NoLoading, LineAtFault(link.port.line_seen) ? IDR_RTF_226 : IDR_RTF_142);
    }
}
