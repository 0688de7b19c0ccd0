// libFuzzer target: the boot loader's reply as the connection probe and the upload judge it.
// Input: send_raw_packet's result selector, the converter mode, the package's firmware identifier
// and loader version (high byte first), then the reply bytes. Every judgement is checked against
// the reply forms written out plainly here: "U", another single byte, the 4-byte identity, or
// nothing usable.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "ids_texts.h"
#include "loader/connection_probe.h"
#include "loader/loader_link.h"
#include "loader/upload.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 6)
        return 0;
    // send_raw_packet gives 0 (a reply), 1 (time-outs), 2 (line errors) or -1; anything else too.
    const int send_result = data[0] < 200 ? 0 : static_cast<int>(data[0] % 5) - 1;
    const std::int32_t converter_mode = data[1] % 3;
    PackageHeader header{};
    header.firmware_id = static_cast<std::uint16_t>(data[2] << 8 | data[3]);
    header.loader_version = static_cast<std::uint16_t>(data[4] << 8 | data[5]);
    // The reply in a block of exactly its length, so that a read past it is caught.
    const std::vector<std::uint8_t> reply(data + 6, data + size);
    const unsigned length = static_cast<unsigned>(reply.size());

    const LoaderIdentityWords before{0x1234, 0x5678};
    LoaderIdentityWords identity = before;
    const LoaderReply judged =
        JudgeLoaderReply(send_result, reply.data(), length, header, converter_mode, identity);
    LoaderIdentityWords probe_identity = before;
    const PageOutcome probe =
        JudgeProbeReply(send_result, reply.data(), length, header, converter_mode, probe_identity);

    // The expected form.
    LoaderReply expected = LoaderReply::Unusable;
    LoaderIdentityWords stored = before;
    if (send_result == 0 && length == 1) {
        expected = reply[0] == 'U' ? LoaderReply::Accepted : LoaderReply::Refused;
    } else if (send_result == 0 && length == 4) {
        stored = {static_cast<std::uint16_t>(reply[0] << 8 | reply[1]),
                  static_cast<std::uint16_t>(reply[2] << 8 | reply[3])};
        const bool id_fits =
            stored.firmware_id == header.firmware_id ||
            (converter_mode == 1 && (stored.firmware_id & 0xFF) == (header.firmware_id & 0xFF));
        expected = !id_fits                                         ? LoaderReply::ForeignFirmware
                   : stored.loader_version != header.loader_version ? LoaderReply::ForeignLoader
                                                                    : LoaderReply::FittingIdentity;
    }
    if (judged != expected || identity.firmware_id != stored.firmware_id ||
        identity.loader_version != stored.loader_version)
        std::abort();
    if (probe_identity.firmware_id != stored.firmware_id ||
        probe_identity.loader_version != stored.loader_version)
        std::abort();

    // The probe's page for each form; the text control is never enabled for these.
    PageOutcome page{WizardPage::NoCarrierLoad, 0, false};
    switch (expected) {
    case LoaderReply::Accepted:
    case LoaderReply::FittingIdentity:
        page = {WizardPage::BeginDown, 0, false};
        break;
    case LoaderReply::Refused:
        page = {WizardPage::NoLoading, IDR_RTF_159, false};
        break;
    case LoaderReply::ForeignFirmware:
        page = {WizardPage::NoLoading, IDR_RTF_157, false};
        break;
    case LoaderReply::ForeignLoader:
        page = {WizardPage::NoLoading, IDR_RTF_158, false};
        break;
    case LoaderReply::Unusable:
        break;
    }
    if (!(probe == page))
        std::abort();

    // The upload: a record's reply that is not "U" ends it on a page that says why; "U" goes on.
    const PageOutcome upload = UploadOutcome(UploadResultOfReply(judged));
    if ((judged == LoaderReply::Accepted) != (upload.page == WizardPage::EndLoading))
        std::abort();
    if (judged == LoaderReply::Unusable && upload.page != WizardPage::NoCarrierLoad)
        std::abort();
    if (judged != LoaderReply::Unusable && judged != LoaderReply::Accepted &&
        upload.page != WizardPage::NoLoading)
        std::abort();
    return 0;
}
