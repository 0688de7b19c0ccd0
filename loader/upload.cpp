// The upload job: "LOAD", the port reopened with the boot loader's settings, every record sent and
// judged, with the region rules, the time texts and cancellation between records.
#include "loader/upload.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "ids_texts.h"
#include "protocol/device_ops.h"
#include "protocol/exchange.h"

namespace {

// Seconds a record takes on the line: two letters per byte and the closing line feed.
double LineSeconds(std::size_t record_length, double char_time_ms) {
    return static_cast<double>(2 * record_length + 1) * char_time_ms / 1000.0;
}

} // namespace

int UploadResultOfReply(LoaderReply reply) {
    switch (reply) {
    case LoaderReply::Accepted:
        return kUploadDone;
    case LoaderReply::ForeignFirmware:
        return kUploadForeignFirmware;
    case LoaderReply::ForeignLoader:
        return kUploadForeignLoader;
    case LoaderReply::Refused:
    case LoaderReply::FittingIdentity: // a loader that names itself has not taken the record
        return kUploadRefused;
    case LoaderReply::Uncertain:
        return kUploadUncertain;
    case LoaderReply::Unusable:
        break;
    }
    return kUploadNoReply;
}

double PerRecordOverheadSeconds(double char_time_ms) {
    return (4.0 * char_time_ms + 300.0) / 1000.0;
}

std::uint32_t EstimateUploadSeconds(const FirmwarePackage& package, double char_time_ms, std::int32_t first,
                                    double elapsed_seconds, double overhead_seconds,
                                    std::uint32_t& estimated_total) {
    const std::size_t count = package.records.size();
    // How the records so far went against the estimate: actual mean time per record over the
    // estimated mean.
    double scale = 1.0;
    if (first > 0 && estimated_total != 0)
        scale = (static_cast<double>(count) * elapsed_seconds) /
                (static_cast<double>(first) * static_cast<double>(estimated_total));
    double sum = 0.0;
    for (std::size_t i = static_cast<std::size_t>(std::max<std::int32_t>(first, 0)); i < count; ++i)
        sum += LineSeconds(package.records[i].size(), char_time_ms) + overhead_seconds;
    if (first == 0)
        estimated_total = static_cast<std::uint32_t>(std::trunc(sum + 0.5));
    return static_cast<std::uint32_t>(std::trunc(scale * sum + 0.5));
}

std::string FormatUploadTime(std::uint32_t elapsed_seconds, std::uint32_t remaining_seconds) {
    char text[128];
    std::snprintf(text, sizeof text, "Прошло: %5u:%02u\nОсталось: %5u:%02u", elapsed_seconds / 60,
                  elapsed_seconds % 60, remaining_seconds / 60, remaining_seconds % 60);
    return text;
}

std::string FormatMinutesSeconds(std::uint32_t seconds) {
    char text[20];
    std::snprintf(text, sizeof text, "%u:%02u", seconds / 60, seconds % 60);
    return text;
}

int RunUpload(LoaderContext& context, UploadSink& sink) {
    DeviceIO& link = context.link;
    Sio& port = link.port;
    const FirmwarePackage& package = context.package;

    // Into the boot loader. In link mode 1 (after the connection probe) nothing goes out: the
    // loader is listening already. What the instrument answers does not matter.
    Parameter load("LOAD", 0);
    load.set_type_name("uint");
    load.set_value_text(std::to_string(package.header.loader_command));
    write_unless_local(link, load);

    port.Close();
    ApplyLoaderLinkSettings(context.parameters, package.header, true);
    apply_link_settings(context.parameters, port.settings);
    if (port.Open() < 0) {
        sink.Finished();
        return kUploadPortFailed;
    }

    const auto start = std::chrono::steady_clock::now();
    context.identity = {};
    sink.RaisePriority(true);
    const double char_time_ms = port.char_time_ms;
    const double overhead = PerRecordOverheadSeconds(char_time_ms);
    const auto end = [&](int result) {
        sink.RaisePriority(false);
        sink.Finished();
        return result;
    };

    bool skip = false;
    std::int32_t index = 0;
    for (const auto& record : package.records) {
        if (sink.CancelRequested())
            return end(kUploadCancelled);
        if (sink.InterruptRequested())
            return end(kUploadInterrupted);

        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const std::uint32_t remaining =
            EstimateUploadSeconds(package, char_time_ms, index, elapsed, overhead, context.estimated_seconds);
        sink.TimeText(FormatUploadTime(static_cast<std::uint32_t>(elapsed), remaining));

        // A region's rule holds from its first record up to the next region's first record; of two
        // regions that begin at one record the later one counts.
        const RegionEntry* stage = nullptr;
        for (const RegionEntry& region : package.regions) {
            if (region.first_record != static_cast<std::uint32_t>(index))
                continue;
            stage = &region;
            skip = context.factory_settings == 0 && region.optional != 0;
        }
        if (stage != nullptr)
            sink.StageText("Записывается '" + stage->NameText() + "'...");

        if (!skip) {
            std::uint8_t reply[4] = {};
            unsigned reply_length = 0;
            std::string error_text; // the upload reports by its result only
            const auto length = static_cast<std::uint16_t>(std::min<std::size_t>(record.size(), 0xFFFF));
            // The reply is this record's own: answers to copies of it sent on silence have been
            // awaited by the exchange, so none is taken for the next record's.
            const int sent = send_raw_packet(link, record.data(), length, reply, reply_length, error_text);
            if (sent == kPacketPortGone)
                return end(kUploadPortLost);
            const int result = UploadResultOfReply(JudgeLoaderReply(
                sent, reply, reply_length, package.header, port.settings.ConverterMode, context.identity));
            if (result != kUploadDone)
                return end(result);
        } else {
            sink.Skipped();
        }
        sink.Step();
        ++index;
    }
    // The loader's verdict on the last record is its answer to the last record only if no answer
    // given up on the way came late after all.
    if (!settle_loader_answers(link))
        return end(kUploadUncertain);
    return end(kUploadDone);
}

PageOutcome UploadOutcome(int result) {
    switch (result) {
    case kUploadDone:
        return {WizardPage::EndLoading, 0, false};
    case kUploadForeignFirmware:
        return {WizardPage::NoLoading, IDR_RTF_157, false};
    case kUploadForeignLoader:
        return {WizardPage::NoLoading, IDR_RTF_158, false};
    case kUploadRefused:
        return {WizardPage::NoLoading, IDR_RTF_159, false};
    case kUploadNoReply:
        return {WizardPage::NoCarrierLoad, 0, false};
    case kUploadPortFailed:
        return {WizardPage::NoLoading, IDR_RTF_186, false};
    case kUploadUncertain:
        return {WizardPage::NoLoading, IDR_RTF_190, false};
    case kUploadInterrupted:
        return {WizardPage::NoLoading, IDR_RTF_195, false};
    case kUploadPortLost:
        return {WizardPage::NoLoading, IDR_RTF_210, false};
    default:
        return {WizardPage::Stay, 0, false};
    }
}
