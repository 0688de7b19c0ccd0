// The upload: "LOAD" to the instrument, the port reopened with the boot loader's settings, and every
// record of the package sent in order and acknowledged, with the region rules, the time estimate
// and cancellation between records.
#pragma once

#include <cstdint>
#include <string>

#include "loader/loader_link.h"
#include "loader/page_outcome.h"

// How an upload ended.
enum UploadResult : int {
    kUploadDone = 0,            // every record sent and acknowledged, or skipped by its region's rule
    kUploadCancelled = 1,       // the cancel request was found before a record
    kUploadForeignFirmware = 5, // identity reply: the firmware identifier does not fit the package
    kUploadForeignLoader = 6,   // identity reply: the identifier fits, the loader version does not
    kUploadRefused = 7,         // a record was not acknowledged
    kUploadNoReply = 9,         // no usable reply
    kUploadPortFailed = 10,     // the port did not open with the loader's settings
    kUploadUncertain = 11,      // the loader answered more often than it was sent packets: which
                                // record an answer was for cannot be known, so nor whether it took
                                // every record
    kUploadInterrupted = 13,    // the computer went to sleep or its session ended: stopped before a record
    kUploadPortLost = 14,       // the port's device went away during the upload (converter pulled out)
    kUploadLineNoise = 15,      // unsure as 11, and a byte came that the loader does not send alone:
                                // most likely the line or its converter (no bias resistors, a
                                // converter that answers out of turn)
    // After the last record the instrument is asked what it runs (ReadAfterBoot):
    kUploadVerified = 20,       // it reports the package's version: loaded
    kUploadUnconfirmed = 21,    // every record acknowledged, but nothing answers after the restart
    kUploadOldFirmware = 22,    // it runs, but reports another version (or identifier)
    kUploadLoaderStays = 23,    // its boot loader still answers: the image was not started
    kUploadLastAnswerLost = 24, // the last record's answer lost, and nothing answers after it
    kUploadGatewayLost = 16,    // the gateway of a network port dropped the connection during the upload
    kUploadKilled = 100,        // given by the loading page to a worker it had to stop
};

// Where the upload reports. Called on the upload's own thread.
class UploadSink {
  public:
    virtual ~UploadSink() = default;
    // "Прошло: %5u:%02u\nОсталось: %5u:%02u", before every record.
    virtual void TimeText(const std::string& text) = 0;
    // "Записывается '%s'..." with the name of a region that begins at the next record.
    virtual void StageText(const std::string& text) = 0;
    // Once per record, sent or skipped.
    virtual void Step() = 0;
    // Before the Step of a record that is not sent (an optional region left out): a sink that
    // counts what went to the instrument leaves it out.
    virtual void Skipped() {}
    // Once, at every end, before the result is returned.
    virtual void Finished() = 0;
    // Polled once before every record, without waiting.
    virtual bool CancelRequested() = 0;
    // Polled with it: the computer is going to sleep or its session is ending, and the upload must
    // stop before its next record. A sink that cannot tell says no.
    virtual bool InterruptRequested() { return false; }
    // The upload's thread priority: raised for the records loop, normal again after it. A sink
    // without threads of its own ignores it.
    virtual void RaisePriority(bool /*raised*/) {}
};

// Per-record overhead of the estimate, in seconds, for a character time in milliseconds.
double PerRecordOverheadSeconds(double char_time_ms);

// Remaining whole seconds from record `first` on, scaled by how the records so far went against the
// stored total; with `first` 0 the result is also stored as `estimated_total`.
std::uint32_t EstimateUploadSeconds(const FirmwarePackage& package, double char_time_ms, std::int32_t first,
                                    double elapsed_seconds, double overhead_seconds,
                                    std::uint32_t& estimated_total);

// The time text for elapsed and remaining seconds.
std::string FormatUploadTime(std::uint32_t elapsed_seconds, std::uint32_t remaining_seconds);

// "M:SS" for the expected time of the begin-download page ("4:59"; the minutes are not limited to
// two digits: 3600 s is "60:00").
std::string FormatMinutesSeconds(std::uint32_t seconds);

// The upload's result for one record's reply; kUploadDone means "go on with the next record".
int UploadResultOfReply(LoaderReply reply);

// What the instrument said after the last record.
enum class AfterBoot {
    PackageVersion, // it answers in its program with the package's identifier and version
    OtherFirmware,  // it answers in its program with another identifier or version
    LoaderAnswers,  // it is silent in its program, and its boot loader answers the loader query
    Silent,         // nothing answers (or the version cannot be read)
    Cancelled,      // the cancel request came before it was asked
};

// How long the instrument is given to start its new image: "dev" is read until it answers or this
// time has passed since the last record, before the identification proper.
inline constexpr int kInstrumentBootMs = 2000;

// The stage text while the instrument is asked after its restart.
inline constexpr const char* kAfterBootStageText = "Проверка прибора после перезапуска...";

// The instrument's word after the last record: its boot awaited, then "dev" and "ver" read with
// the user's link settings (the identification of the settings page, wake frames included); where
// nothing answers, the loader query at the loader's settings tells whether the boot loader still
// does. "dev" and "ver" of the parameters hold what it reported ("Нет данных" where nothing). The
// port is left open with the settings of the last exchange.
AfterBoot ReadAfterBoot(LoaderContext& context, UploadSink& sink);

// The upload's result from the instrument's word after the last record; `acknowledged`: the loader
// answered "U" to every record sent (false: the last record's answer was lost on the line).
int UploadResultAfterBoot(bool acknowledged, AfterBoot word);

// Whether an upload result means the firmware is in the instrument (the end page follows).
bool UploadLoaded(int result);

// The whole upload job; returns an UploadResult. After the last record sent (answered, or with its
// answer lost) the instrument is asked after its restart (ReadAfterBoot); an upload that sent no
// record ends with kUploadDone and the port open with the loader's settings.
int RunUpload(LoaderContext& context, UploadSink& sink);

// The page the wizard shows for an upload's result (kUploadCancelled, kUploadKilled and unknown
// codes: WizardPage::Stay).
PageOutcome UploadOutcome(int result);
