// One port's run from the settings to the verdict: the wizard's steps on a link of the port's own,
// then the instrument read again after it has booted.
#include <chrono>
#include <cstdio>

#include "loader/connection_probe.h"
#include "loader/outcome_texts.h"
#include "loader/run_report.h"
#include "loader/upload.h"
#include "protocol/device_ops.h"
#include "res/ids_texts.h"
#include "res/ids_wizard.h"
#include "settings/identify.h"
#include "serial/sio_net.h"
#include "settings/link_settings.h"
#include "tools/zflash/zflash.h"

namespace zflash {

namespace {

using Clock = std::chrono::steady_clock;

// The settings page's message box when the port does not open (string 141).
std::string PortBusyText(const std::string& port) {
    return "Порт " + port +
           " занят. Выберите другой порт или закройте приложения, которые могут его использовать.";
}

std::string ValueOf(const ParameterMap& map, const char* name) {
    Parameter* parameter = nullptr;
    return FindParameter(map, name, parameter) ? parameter->value_text : std::string();
}

void SetValue(ParameterMap& map, const char* name, const std::string& text) {
    Parameter* parameter = nullptr;
    if (FindParameter(map, name, parameter))
        parameter->set_value_text(text);
}

class PortJob : public UploadSink {
  public:
    PortJob(const Target& target, std::size_t slot, const LoadOptions& options, const PackageFile& file,
            ProgressBoard& board, const std::atomic<bool>& cancel)
        : options_(options), target_(target), file_(file), header_(file.package.header), board_(board),
          slot_(slot), cancel_(cancel) {
        loader_.factory_settings = options.factory_settings ? 1 : 0;
        loader_.loader_query = file.loader_query;
        link_.reply_timeout = header_.answer_timeout;
        CreateLineParameters(parameters_, target.port, header_.interface_code, target.link);
        result_.port = target.port;
        result_.address = target.link.address;
        result_.label = target.label;
        result_.records_total = file.package.records.size();
        board_.Update(slot_, [&](PortProgress& p) { p.records_total = result_.records_total; });
    }

    PortResult Run() {
        const Clock::time_point start = Clock::now();
        Finish(Load());
        result_.seconds = std::chrono::duration<double>(Clock::now() - start).count();
        link_.port.Close();
        board_.Update(slot_, [&](PortProgress& p) {
            p.phase = result_.outcome;
            p.finished = true;
        });
        return result_;
    }

    // UploadSink: called on this port's thread.
    void TimeText(const std::string& text) override {
        unsigned em = 0, es = 0, rm = 0, rs = 0;
        // "Прошло: %5u:%02u\nОсталось: %5u:%02u"
        if (std::sscanf(text.c_str(), "%*[^:]: %u:%u %*[^:]: %u:%u", &em, &es, &rm, &rs) == 4)
            board_.Update(slot_, [&](PortProgress& p) {
                p.elapsed = em * 60 + es;
                p.remaining = rm * 60 + rs;
            });
    }
    void StageText(const std::string& text) override {
        if (text == kAfterBootStageText)
            return Phase("verifying");
        // "Записывается '%s'...": the region's name between the quotes.
        const std::size_t open = text.find('\'');
        const std::size_t close = text.rfind('\'');
        const std::string region = open != close ? text.substr(open + 1, close - open - 1) : text;
        board_.Update(slot_, [&](PortProgress& p) { p.region = region; });
    }
    void Skipped() override { ++result_.skipped; }
    void Step() override {
        ++steps_;
        result_.records = steps_ - result_.skipped;
        board_.Update(slot_, [&](PortProgress& p) { p.records = steps_; });
    }
    void Finished() override {}
    bool CancelRequested() override { return cancel_.load(std::memory_order_relaxed); }

  private:
    struct Verdict {
        Verdict(const char* outcome_code, int id, std::string own_text = {})
            : outcome(outcome_code), text_id(id), text(std::move(own_text)) {}
        const char* outcome;
        int text_id;
        std::string text; // for outcomes without a wizard text
    };

    void Phase(const char* phase) {
        board_.Update(slot_, [&](PortProgress& p) { p.phase = phase; });
    }

    LoaderContext Context() { return loader_.Context(link_, parameters_, file_.package); }

    // The outcome page the wizard would show, as a verdict.
    static Verdict FromPage(const PageOutcome& page) {
        switch (page.page) {
        case WizardPage::NoCarrier:
            return {kOutcomeNoCarrier, page.text_id ? page.text_id : IDR_RTF_141};
        case WizardPage::NoCarrierLoad:
            return {kOutcomeNoCarrierLoad, IDR_RTF_160};
        case WizardPage::NoLoading:
            return {kOutcomeNoLoading, page.text_id};
        case WizardPage::CancelLoading:
            return {kOutcomeCancelled, IDR_RTF_151};
        case WizardPage::EndLoading:
            return {kOutcomeLoaded, IDR_RTF_152};
        default:
            break;
        }
        // The wizard would stay on its page (a package without a loader query): nothing was done.
        return {kOutcomeNoLoading, 0, "Загрузка прошивки невозможна"};
    }

    void TakeIdentity(std::string& identifier, std::string& version) {
        identifier = ValueOf(parameters_, "dev");
        version = ValueOf(parameters_, "ver");
        if (identifier == kNoData)
            identifier.clear();
        if (version == kNoData)
            version.clear();
    }

    // The port opened with the user's settings, as the settings page opens it before it reads.
    bool OpenWithUserSettings() {
        link_.port.Close();
        apply_link_settings(parameters_, link_.port.settings);
        return link_.port.Open() == 0;
    }

    // A gateway whose line settings are fixed cannot carry the switch to the boot loader's: an
    // upload that needs other settings than the instrument's is refused before anything is sent.
    bool FixedLineRefuses(std::string& text) const {
        if (!IsFixedLinePortName(target_.port.c_str()))
            return false;
        ParameterMap user;
        CreateLineParameters(user, target_.port, header_.interface_code, target_.link);
        SerialSettings instrument;
        apply_link_settings(user, instrument);
        const auto same = [&](bool honour_keep_mask) {
            ParameterMap loader;
            CreateLineParameters(loader, target_.port, header_.interface_code, target_.link);
            ApplyLoaderLinkSettings(loader, header_, honour_keep_mask);
            SerialSettings settings;
            apply_link_settings(loader, settings);
            return LineText(settings) == LineText(instrument);
        };
        // The upload keeps what the package's keep mask keeps; the probe of the boot loader does not.
        const bool probe = options_.from_loader || header_.protocol_identification == 0;
        if (same(true) && (!probe || same(false)))
            return false;
        ParameterMap loader;
        CreateLineParameters(loader, target_.port, header_.interface_code, target_.link);
        ApplyLoaderLinkSettings(loader, header_, !probe);
        SerialSettings needed;
        apply_link_settings(loader, needed);
        text = "the boot loader needs " + LineText(needed) + ", but " + target_.port +
               " carries the line at " + LineText(instrument) +
               " and cannot change it: use an rfc2217:// port or set the gateway to the " +
               "boot loader's settings";
        return true;
    }

    static std::string LineText(const SerialSettings& s) {
        const char* parity = s.ParityCode == 1 ? "even" : s.ParityCode == 4 ? "odd" : "no";
        return std::to_string(s.baud_rate) + " baud, " + std::to_string(s.data_bits) + " data bits, " +
               parity + " parity, " + std::to_string(s.stop_bits) + " stop bit" +
               (s.stop_bits == 1 ? "" : "s");
    }

    // The port that did not open: a gateway says why; a local port is missing or busy.
    Verdict NotOpened() const {
        if (const char* why = link_.port.OpenFailureText(); *why != '\0')
            return {kOutcomeNoGateway, 0, result_.port + ": " + why};
        if (link_.port.missing)
            return {kOutcomeNoPort, 0, "there is no port " + result_.port + " on this computer"};
        return {kOutcomePortBusy, 0, PortBusyText(result_.port)};
    }

    Verdict Load() {
        // The gateway is reached first: one that cannot be reached is no fixed line.
        Phase("connecting");
        if (!OpenWithUserSettings())
            return NotOpened();
        if (std::string text; FixedLineRefuses(text))
            return {kOutcomeFixedLine, 0, text};
        if (cancel_.load())
            return {kOutcomeCancelled, IDR_RTF_151};

        PageOutcome page;
        LoaderContext context = Context();
        if (options_.from_loader || header_.protocol_identification == 0) {
            // The no-connection page's path: straight to the boot loader.
            Phase("probing");
            result_.holds_line = options_.from_loader;
            page = ProbeLoader(context, file_.loader_query);
            if (page.page != WizardPage::BeginDown)
                return FromPage(page);
        } else {
            Phase("identifying");
            page = IdentifyInstrument(link_, parameters_, header_);
            TakeIdentity(result_.identifier, result_.version_before);
            if (page.page != WizardPage::Next && page.page != WizardPage::BeginDown)
                return FromPage(page);
        }
        if (cancel_.load())
            return {kOutcomeCancelled, IDR_RTF_151};

        Phase("loading");
        // From "LOAD" on the instrument may stay in its boot loader until it is heard from again.
        result_.holds_line = true;
        const int uploaded = RunUpload(context, *this);
        TakeUploadFigures();
        return AfterUpload(uploaded);
    }

    // What the upload measured, for the verdict.
    void TakeUploadFigures() {
        const UploadStats& upload = loader_.upload;
        result_.copies = upload.copies;
        result_.answer_median_ms = MedianAnswerMs(upload.answer_ms);
        result_.last_error = upload.last_error;
        if (const ConverterDelay delay = FindConverterDelay(upload.answer_ms); delay.found) {
            result_.converter_delay_seconds = delay.cost_seconds;
            result_.converter_delay_text = ConverterDelayText(delay);
        }
    }

    // The upload's verdict. After the last record the upload has asked the instrument what it runs
    // (ReadAfterBoot), with "dev" and "ver" in the parameters.
    Verdict AfterUpload(int uploaded) {
        switch (uploaded) {
        case kUploadCancelled:
            return {kOutcomeCancelled, IDR_RTF_151};
        case kUploadGatewayLost:
            return {kOutcomeGatewayLost, IDR_RTF_211};
        case kUploadVerified:
        case kUploadOldFirmware:
        case kUploadUnconfirmed:
        case kUploadLastAnswerLost:
        case kUploadLoaderStays: {
            std::string identifier;
            TakeIdentity(identifier, result_.version_after);
            // The line stays held only by a boot loader known to answer on it.
            result_.holds_line = uploaded == kUploadLoaderStays;
            if (uploaded == kUploadVerified)
                return {kOutcomeLoaded, IDR_RTF_220};
            if (uploaded == kUploadOldFirmware)
                return {kOutcomeOldVersion, IDR_RTF_222};
            if (uploaded == kUploadLoaderStays)
                return {kOutcomeNoLoading, IDR_RTF_223};
            // Not heard from after the restart: not verified, whatever the loader said.
            return {kOutcomeNotVerified, uploaded == kUploadUnconfirmed ? IDR_RTF_221 : IDR_RTF_224};
        }
        default:
            return FromPage(UploadOutcome(uploaded));
        }
    }

    void Finish(const Verdict& verdict) {
        result_.outcome = verdict.outcome;
        result_.text_id = verdict.text_id;
        result_.text = verdict.text;
        if (verdict.text.empty() && verdict.text_id != 0) {
            OutcomeFacts facts;
            facts.device_id = ValueOf(parameters_, "dev");
            facts.version = result_.version_after;
            facts.identity = loader_.identity;
            const auto lines = OutcomeTextLines(verdict.text_id, header_, facts);
            for (const std::string& line : lines)
                result_.text += (result_.text.empty() ? "" : " ") + line;
        }
    }

    const LoadOptions& options_;
    const Target& target_;
    const PackageFile& file_;
    const PackageHeader& header_;
    ProgressBoard& board_;
    const std::size_t slot_;
    const std::atomic<bool>& cancel_;

    // Its own link, and with it a link mode of its own.
    DeviceIO link_;
    ParameterMap parameters_;
    LoaderState loader_;
    PortResult result_;
    std::size_t steps_ = 0; // records sent or skipped, for the progress display
};

} // namespace

void CreateLineParameters(ParameterMap& map, const std::string& port, std::uint8_t interface_code,
                          const LinkTexts& link) {
    // The settings page's nine parameters, with the one port and the user's values as the page's
    // table shows them, so that the loader's link codes select the same items as in the wizard.
    // Of the string table only the two texts that are types are needed; captions are not shown.
    CreateLinkSettings(map, interface_code, port + ":", [](unsigned id) -> std::string {
        if (id == IDS_TYPE_UINT)
            return "uint";
        if (id == IDS_INTERFACE_LIST)
            return "RS-485:RS-232";
        return "";
    });
    const std::pair<const char*, const std::string*> values[] = {
        {"ALen", &link.address_length}, {"Addr", &link.address}, {"bPS", &link.baud},  {"LEn", &link.data},
        {"Preo", &link.converter},      {"PrtY", &link.parity},  {"Sbit", &link.stop},
    };
    for (const auto& [name, value] : values)
        SetValue(map, name, *value);
    // The port's text is set whole: a network address carries colons, which the list type of the
    // page's port cell would take for item separators.
    SetValue(map, "Port", port);
    CreateIdentityParameters(map);
}

PortResult NotAttempted(const Target& target, const PortResult& holder, std::size_t records_total) {
    PortResult result;
    result.port = target.port;
    result.address = target.link.address;
    result.label = target.label;
    result.records_total = records_total;
    result.outcome = kOutcomeNotAttempted;
    result.text = "not attempted: the line is held by a boot loader (" + holder.label + ")";
    return result;
}

PortResult LoadPort(const Target& target, std::size_t slot, const LoadOptions& options,
                    const PackageFile& package, ProgressBoard& board, const std::atomic<bool>& cancel) {
    PortJob job(target, slot, options, package, board, cancel);
    return job.Run();
}

} // namespace zflash
