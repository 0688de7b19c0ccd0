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

// The whole upload job; returns an UploadResult. The port stays open with the loader's settings.
int RunUpload(LoaderContext& context, UploadSink& sink);

// The page the wizard shows for an upload's result (kUploadCancelled, kUploadKilled and unknown
// codes: WizardPage::Stay).
PageOutcome UploadOutcome(int result);
