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
#include "serial/sio_net.h"
#include "settings/identify.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kTextPortNotOpened = "Не удалось открыть порт с настройками загрузчика: ";
constexpr const char* kTextLineErrors = "Ошибки на линии связи при приёме ответа загрузчика";
constexpr const char* kTextLateAnswer = "Загрузчик ответил больше раз, чем ему были посланы записи";
constexpr const char* kTextPortGone = "Преобразователь интерфейса отключен от компьютера";
constexpr const char* kTextPacketNotSent = "Запись не удалось подготовить к передаче";

// Seconds a record takes on the line: two letters per byte and the closing line feed.
double LineSeconds(std::size_t record_length, double char_time_ms) {
    return static_cast<double>(2 * record_length + 1) * char_time_ms / 1000.0;
}

// Whether any record after `index` is sent: the region rule in force (`skip`) carries on, and each
// region that begins later applies its own.
bool SendsAfter(const FirmwarePackage& package, std::int32_t factory_settings, std::int32_t index,
                bool skip) {
    for (std::size_t i = static_cast<std::size_t>(index) + 1; i < package.records.size(); ++i) {
        for (const RegionEntry& region : package.regions)
            if (region.first_record == i)
                skip = factory_settings == 0 && region.optional != 0;
        if (!skip)
            return true;
    }
    return false;
}

// Whether the boot loader answers its query at the loader's link settings.
bool LoaderAnswers(LoaderContext& context, const SerialSettings& loader_link) {
    Sio& port = context.link.port;
    port.Close();
    port.settings = loader_link;
    if (context.loader_query.empty() || port.Open() < 0)
        return false;
    std::uint8_t reply[4] = {};
    unsigned reply_length = 0;
    std::string error_text;
    const int sent = send_raw_packet(context.link, context.loader_query.data(),
                                     static_cast<std::uint16_t>(context.loader_query.size()), reply,
                                     reply_length, error_text);
    // Any reply at all, or more replies than the query drew, is the loader's.
    return sent == kPacketReply || sent == kPacketUncertain;
}

// What went wrong on the line with a packet, in words; null when its reply came.
const char* PacketErrorText(int sent, const std::string& error_text) {
    switch (sent) {
    case kPacketReply:
        return nullptr;
    case kPacketTimeout:
        return error_text.empty() ? kTextTimeout : error_text.c_str();
    case kPacketLineErrors:
        return kTextLineErrors;
    case kPacketUncertain:
        return kTextLateAnswer;
    case kPacketPortGone:
        return kTextPortGone;
    default:
        return kTextPacketNotSent;
    }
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

AfterBoot ReadAfterBoot(LoaderContext& context, UploadSink& sink) {
    DeviceIO& link = context.link;
    Sio& port = link.port;
    const PackageHeader& header = context.package.header;
    const Clock::time_point booted_by = Clock::now() + std::chrono::milliseconds(kInstrumentBootMs);
    const SerialSettings loader_link = port.settings;
    sink.StageText(kAfterBootStageText);

    // The instrument's own program answers with the user's settings, once it has started.
    port.Close();
    port.settings = context.user_link;
    port.link_mode.store(kLinkTulm, std::memory_order_relaxed);
    if (port.Open() == 0) {
        Parameter* dev = nullptr;
        if (FindParameter(context.parameters, "dev", dev))
            while (!sink.CancelRequested() && read_parameter(link, *dev) != kExchangeOk &&
                   Clock::now() < booted_by) {
            }
        if (sink.CancelRequested())
            return AfterBoot::Cancelled;
        const PageOutcome identified = IdentifyInstrument(link, context.parameters, header);
        Parameter* ver = nullptr;
        if (identified.page == WizardPage::Next && FindParameter(context.parameters, "ver", ver))
            return ver->value_text == header.FirmwareVersionText() ? AfterBoot::PackageVersion
                                                                   : AfterBoot::OtherFirmware;
        if (identified.page == WizardPage::NoLoading && identified.text_id == IDR_RTF_135)
            return AfterBoot::OtherFirmware;
        // It answers its identifier, but its version cannot be read: it runs a program, which one
        // is unknown.
        if (identified.page == WizardPage::NoLoading && identified.text_id == IDR_RTF_143)
            return AfterBoot::Silent;
    }
    if (sink.CancelRequested())
        return AfterBoot::Cancelled;
    // Silent in its program: it may still sit in its boot loader, which took the image and did not
    // start it.
    return LoaderAnswers(context, loader_link) ? AfterBoot::LoaderAnswers : AfterBoot::Silent;
}

int UploadResultAfterBoot(bool acknowledged, AfterBoot word) {
    switch (word) {
    case AfterBoot::PackageVersion:
        // Whether or not its last "U" arrived: the instrument runs the image, so it took all of it.
        return kUploadVerified;
    case AfterBoot::OtherFirmware:
        return kUploadOldFirmware;
    case AfterBoot::LoaderAnswers:
        return kUploadLoaderStays;
    case AfterBoot::Cancelled:
        return kUploadCancelled;
    case AfterBoot::Silent:
        break;
    }
    // Nothing answers with the user's settings, which the factory settings may have changed: the
    // loader's "U" for every record is the only word left.
    return acknowledged ? kUploadUnconfirmed : kUploadLastAnswerLost;
}

bool UploadLoaded(int result) {
    return result == kUploadDone || result == kUploadVerified || result == kUploadUnconfirmed;
}

int RunUpload(LoaderContext& context, UploadSink& sink) {
    DeviceIO& link = context.link;
    Sio& port = link.port;
    const FirmwarePackage& package = context.package;
    UploadStats unused;
    UploadStats& stats = context.stats != nullptr ? *context.stats : unused;
    stats = {};
    stats.ran = true;
    stats.records_total = static_cast<std::uint32_t>(package.records.size());
    // What the settings page read before the upload (the loader, reached directly, reads nothing).
    for (auto [name, value] : {std::pair{"dev", &stats.device_id}, std::pair{"ver", &stats.version_before}}) {
        Parameter* read = nullptr;
        if (FindParameter(context.parameters, name, read) && read->value_text != kNoData)
            *value = read->value_text;
    }
    const auto began = Clock::now();
    const auto note_end = [&] {
        stats.seconds = std::chrono::duration<double>(Clock::now() - began).count();
    };
    RememberUserLink(context);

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
        stats.last_error = std::string(kTextPortNotOpened) + port.settings.port_name;
        note_end();
        sink.Finished();
        return kUploadPortFailed;
    }

    const auto start = std::chrono::steady_clock::now();
    context.identity = {};
    sink.RaisePriority(true);
    const double char_time_ms = port.char_time_ms;
    const double overhead = PerRecordOverheadSeconds(char_time_ms);
    const auto end = [&](int result) {
        note_end();
        sink.RaisePriority(false);
        sink.Finished();
        return result;
    };
    // After the last record sent the instrument restarts; what it then says is the verdict. With
    // the loader's answers unsure at the end (`unsure`, its result), only the instrument's report of
    // the package's version settles them: it runs the image, so its loader took all of it.
    const auto after_boot = [&](bool acknowledged, int unsure = kUploadDone) {
        sink.RaisePriority(false);
        // The upload's duration is that of the records; the instrument's restart is not part of it.
        note_end();
        const AfterBoot word = ReadAfterBoot(context, sink);
        Parameter* ver = nullptr;
        if ((word == AfterBoot::PackageVersion || word == AfterBoot::OtherFirmware) &&
            FindParameter(context.parameters, "ver", ver) && ver->value_text != kNoData)
            stats.version_after = ver->value_text;
        int result = UploadResultAfterBoot(acknowledged, word);
        if (unsure != kUploadDone && word == AfterBoot::Silent)
            result = unsure;
        sink.Finished();
        return result;
    };

    bool skip = false;
    bool sent_any = false;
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
            const LoaderAnswerLedger& answers = link.loader_answers;
            ++stats.records_sent;
            stats.copies += answers.last_sends > 0 ? answers.last_sends - 1 : 0;
            if (sent == kPacketReply && answers.last_answer_ms >= 0.0)
                stats.answer_ms.push_back(answers.last_answer_ms);
            if (const char* error = PacketErrorText(sent, error_text); error != nullptr)
                stats.last_error = error;
            if (sent == kPacketPortGone)
                return end(IsNetworkPortName(port.settings.port_name) ? kUploadGatewayLost : kUploadPortLost);
            const bool last = !SendsAfter(package, context.factory_settings, index, skip);
            int result =
                sent == kPacketUncertain && link.loader_answers.strange
                    ? kUploadLineNoise
                    : UploadResultOfReply(JudgeLoaderReply(sent, reply, reply_length, package.header,
                                                           port.settings.ConverterMode, context.identity));
            if (result != kUploadDone) {
                // No usable answer to the last record (silence after the resends, line errors, a
                // garbled reply), or more answers than its sends: the loader may have taken it all
                // the same, and whether it did the instrument tells after its restart.
                if (last &&
                    (result == kUploadNoReply || result == kUploadUncertain || result == kUploadLineNoise)) {
                    sink.Step();
                    return after_boot(false, result == kUploadNoReply ? kUploadDone : result);
                }
                return end(result);
            }
            sent_any = true;
        } else {
            sink.Skipped();
        }
        sink.Step();
        ++index;
    }
    // The loader's verdict on the last record is its answer to the last record only if no answer
    // given up on the way came late after all.
    switch (settle_loader_answers(link)) {
    case kPacketReply:
        break;
    case kPacketUncertain:
        stats.last_error = kTextLateAnswer;
        return after_boot(false, link.loader_answers.strange ? kUploadLineNoise : kUploadUncertain);
    case kPacketPortGone:
        return end(IsNetworkPortName(port.settings.port_name) ? kUploadGatewayLost : kUploadPortLost);
    default:
        // The last listen ended on a line error or a line that never fell silent: the loader's
        // word on the last records may be what it hid, so the instrument tells, as for a last
        // answer lost.
        return after_boot(false);
    }
    // Nothing sent, nothing to start: the loader waits as it was.
    if (!sent_any)
        return end(kUploadDone);
    return after_boot(true);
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
    case kUploadLineNoise:
        return {WizardPage::NoLoading, IDR_RTF_225, false};
    case kUploadVerified:
        return {WizardPage::EndLoading, IDR_RTF_220, false};
    case kUploadUnconfirmed:
        return {WizardPage::EndLoading, IDR_RTF_221, false};
    case kUploadOldFirmware:
        return {WizardPage::NoLoading, IDR_RTF_222, false};
    case kUploadLoaderStays:
        return {WizardPage::NoLoading, IDR_RTF_223, false};
    case kUploadLastAnswerLost:
        return {WizardPage::NoLoading, IDR_RTF_224, false};
    case kUploadGatewayLost:
        return {WizardPage::NoLoading, IDR_RTF_211, false};
    default:
        return {WizardPage::Stay, 0, false};
    }
}
