// Command-line options of the simulated QX470: its line, its identity and the faults of a bad day.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/line.h"

enum class BusProtocol { Tulm, ModbusRtu, ModbusAscii, Dcon };

const char* BusProtocolName(BusProtocol protocol);

// What the loader does when the upload reaches a given record.
enum class RecordFault {
    Refuse,        // answers a single byte other than "U"
    Silent,        // takes nothing and answers nothing
    ShortReply,    // answers with 2 or 3 bytes
    Identity,      // answers with its 4-byte identity instead of "U"
    WrongIdentity, // answers with an identity whose firmware identifier does not fit the package
    Cut,           // closes its end of the line
};

struct RecordFaultRule {
    RecordFault fault = RecordFault::Refuse;
    long record = 0; // the record the loader expects: 0 is the announcement, then 1, 2, ...
    int value = 0;   // Refuse: the byte; ShortReply: the length
};

// What the boot loader answers to the connection probe's query, where it does not answer "U" or
// its identity.
enum class QueryFault { None, Refuse, ShortReply, Silent };

struct SimOptions {
    // Line.
    std::string link_path;   // also publish the line under this path (a symbolic link)
    std::string port_path;   // serve this tty instead of a new pseudo-terminal
    std::string pid_file;    // our process id, written before the line is published
    std::string status_file; // the exit status line, written at exit
    std::string log_file;    // the JSON wire log
    bool pace = false;       // answers no faster than the line's rate
    int flash_ms = 0;        // the loader's write time per record
    bool held = false;       // the line is held by another program: opening it fails
    // The converter between the program and the line: a 2-wire converter whose receiver is never
    // switched off echoes every byte the program sends; an unbiased line carries one byte each
    // time the program lets go of it; a USB converter hands what it receives to the program every
    // usb_latency_ms milliseconds, or as soon as usb_batch_bytes are waiting (0: byte by byte).
    bool echo = false;
    std::optional<std::uint8_t> turnaround;
    int usb_latency_ms = 0;
    int usb_batch_bytes = 64;

    // Instrument.
    int address = 16;
    int address_length = 8;
    LineSettings link{9600, 1, Parity::None};
    std::string device_id = "QX470";
    std::string version = "1.15";
    BusProtocol protocol = BusProtocol::Tulm;
    bool start_in_loader = false;
    bool load_silent = false; // the "LOAD" write is not answered before the switch
    int load_answer_ms = 0;   // the "LOAD" write is answered this much later (a busy instrument)
    bool exit_after_boot = false;
    bool keep_version = false; // after a verified upload "ver" still reads the old version

    // The package the instrument's boot loader was made for: its description and the loader
    // query the package builder wrote (defaults: this build's package).
    std::string package_description;
    std::string loader_query_file;

    // Loader.
    bool loader_identity = false;                    // the query is answered with the identity instead of "U"
    std::optional<std::uint16_t> loader_firmware_id; // default: the package's
    std::optional<std::uint16_t> loader_version;     // default: the package's
    QueryFault query_fault = QueryFault::None;
    int query_fault_value = 0; // Refuse: the byte; ShortReply: the length

    // Faults of the instrument's answers (TULM and wake frames).
    bool mute = false;
    long ignore_first = 0;
    bool garbage = false;
    bool bad_checksum = false;
    std::optional<int> error_code;
    std::string error_only; // with error_code: only requests for this parameter name get it
    bool foreign_hash = false;
    int slow_gap_ms = 0;
    bool line_error = false;
    std::vector<std::string> mute_names; // TULM frames about these parameters go unheard
    bool wake_only = false;              // answers its wake frame but stays in its protocol
    // A line that never falls silent: after the first request of this kind to it ("dev", "ver",
    // "LOAD": a TULM frame about that parameter; "wake"; "packet": a loader packet) it answers
    // nothing more and the line carries a byte every stream_ms milliseconds for good.
    std::string stream_after;
    int stream_ms = 5;

    // A bus: several instruments on the one line, at these addresses (empty: one, at `address`).
    // Each has its own state; the faults below strike only the one at `faults_at` (-1: every one).
    std::vector<int> bus;
    int faults_at = -1;

    // Faults of the loader, each at one record.
    std::vector<RecordFaultRule> record_faults;

    // A strict boot loader: the "U" for one record comes late (a sector erase longer than the
    // program's answer time-out), a copy of the last record taken is refused as a repeat instead
    // of being acknowledged again, the check of the whole image after the last record fails.
    long late_ack_record = -1;
    int late_ack_ms = 800;
    std::optional<int> copy_refusal;
    bool final_check_fails = false;
    // Faults of the line between the program and the loader, once each, at one record: the loader
    // takes the record but its "U" never arrives; the packet never reaches the loader; the loader
    // answers the record with two "U".
    long lose_answer_record = -1;
    long lose_packet_record = -1;
    long double_ack_record = -1;
    bool faults_every_upload = false; // else only in the first upload that reaches the record
};

// The options of the instrument at `address` on a bus: the line, the identity and the package of
// `options`, and the faults only where `faults_at` names this instrument (or every one).
SimOptions BusInstrumentOptions(const SimOptions& options, int address);

// Parses the command line (the words after the program's name). Returns kRun (-1) when the
// simulator is to run; otherwise its exit status: 0 after --help (the usage on stdout), 2 after a
// usage error (the message, naming the option, on stderr).
int ParseOptions(const std::vector<std::string>& args, SimOptions& options);
