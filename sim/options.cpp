/*
 * Turns the command line into SimOptions with CLI11. Plain values are bound straight to their
 * fields with range or member checks. Compound values are checked by a Compound validator on a
 * scratch SimOptions, and an each callback then parses them into the real options. The five
 * record-fault options only validate while parsing; afterwards their values are replayed in the
 * order they were given, through parse_order, so record_faults keeps command-line order. Address
 * checks that span two options come last, and BusInstrumentOptions later derives each bus
 * instrument's options from the result.
 */
#include "sim/options.h"

#include "serial/termios_speed.h"
#include "tools/command_line.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <iterator>
#include <string_view>

// Every enumerator has its case; the last return is reached only by a value outside them, which
// gets the default protocol's name.
const char* BusProtocolName(BusProtocol protocol) {
    switch (protocol) {
    case BusProtocol::Tulm:
        return "tulm";
    case BusProtocol::ModbusRtu:
        return "modbus-rtu";
    case BusProtocol::ModbusAscii:
        return "modbus-ascii";
    case BusProtocol::Dcon:
        return "dcon";
    }
    return "tulm";
}

namespace {

using command_line::DecimalOrHex;

// A number within [min, max], decimal or 0x hexadecimal; false when the text is not one.
bool ParseNumber(std::string text, long min, long max, long& value) {
    // The text is a copy, so command_line::detail::Normalise may rewrite it; a non-empty return
    // from it rejects the text, as does an empty text. Whatever remains is read by strtol in base
    // 10.
    if (text.empty() || !command_line::detail::Normalise(text, true).empty())
        return false;
    // errno is cleared first so that a value too large for long is caught. end must reach the
    // terminator, so trailing characters fail. The range then decides: with min 0 and max 255,
    // "300" is refused.
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || v < min || v > max)
        return false;
    value = v;
    return true;
}

// "N" or "N:VALUE".
bool ParsePair(std::string_view text, long& record, std::string_view& rest) {
    // Without a colon, substr(0, npos) takes the whole text and rest is empty: "7" gives record 7,
    // and "7:21" gives record 7 with rest "21". The record must lie within 0..0xFFFF.
    const auto colon = text.find(':');
    rest = colon == std::string_view::npos ? std::string_view() : text.substr(colon + 1);
    return ParseNumber(std::string(text.substr(0, colon)), 0, 0xFFFF, record);
}

// A check of a compound value: `parse` reads it into the options and says whether it was sound.
template <typename Parse> CLI::Validator Compound(Parse parse, const char* name) {
    // The check runs parse on a throwaway SimOptions, so a rejected or half-parsed value never
    // reaches the real options; the option's each callback then parses the accepted text into
    // them. An empty string is CLI11's sign of a valid value.
    return CLI::Validator(
        [parse](std::string& text) {
            SimOptions scratch;
            return parse(text, scratch) ? std::string() : "bad value '" + text + "'";
        },
        "", name);
}

// The byte of a refusal ("refuse:BYTE"); never "U", which would be the ready answer.
bool RefusalByte(std::string_view text, long& byte) {
    // An empty text leaves byte 0, so a bare "refuse" refuses with 0x00; any other byte from 0 to
    // 255 except 'U' is taken.
    byte = 0;
    return (text.empty() || ParseNumber(std::string(text), 0, 255, byte)) && byte != 'U';
}

bool ParseBus(const std::string& v, SimOptions& o) {
    // Cleared first, so a later --bus replaces an earlier one instead of adding to it.
    o.bus.clear();
    // Looping while from <= size makes a trailing comma yield an empty field, which ParseNumber
    // rejects, as it rejects an empty text. For "16,17": the field is "16" and from becomes 3,
    // then the field is "17" and from becomes 6, which ends the loop.
    for (std::size_t from = 0; from <= v.size();) {
        const std::size_t comma = std::min(v.find(',', from), v.size());
        long n = 0;
        if (!ParseNumber(v.substr(from, comma - from), 0, 2047, n))
            return false;
        // A repeated address fails the whole list, so every address on the bus is distinct.
        if (std::find(o.bus.begin(), o.bus.end(), n) != o.bus.end())
            return false;
        o.bus.push_back(static_cast<int>(n));
        from = comma + 1;
    }
    return true;
}

bool ParseQueryAnswer(const std::string& text, SimOptions& o) {
    const std::string_view v = text;
    const auto colon = v.find(':');
    // kind is everything before the first colon. rest is empty both without a colon and after a
    // trailing one, so "refuse" and "refuse:" both refuse with 0x00, while "silent" is accepted
    // only with no colon at all.
    const std::string_view kind = v.substr(0, colon);
    const std::string_view rest = colon == std::string_view::npos ? std::string_view() : v.substr(colon + 1);
    long n = 0;
    if (kind == "refuse" && RefusalByte(rest, n)) {
        o.query_fault = QueryFault::Refuse;
    } else if (kind == "short" && ParseNumber(std::string(rest), 2, 3, n)) {
        o.query_fault = QueryFault::ShortReply;
    } else if (kind == "silent" && colon == std::string_view::npos) {
        o.query_fault = QueryFault::Silent;
    } else {
        return false;
    }
    // n stays 0 for silent; for refuse it is the byte, and for short it is the length, 2 or 3.
    o.query_fault_value = static_cast<int>(n);
    return true;
}

bool ParseStreamAfter(const std::string& text, SimOptions& o) {
    const std::string_view v = text;
    const auto colon = v.find(':');
    const std::string_view request = v.substr(0, colon);
    // Without ":MS" the interval goes back to 5, even if an earlier --stream-after set another;
    // "wake:20" gives stream_after "wake" and stream_ms 20.
    long every = 5;
    if (colon != std::string_view::npos && !ParseNumber(std::string(v.substr(colon + 1)), 1, 1000, every))
        return false;
    // Both parts are checked before o is written, so a rejected text leaves the options as they
    // were.
    if (request != "dev" && request != "ver" && request != "LOAD" && request != "wake" && request != "packet")
        return false;
    o.stream_after = std::string(request);
    o.stream_ms = static_cast<int>(every);
    return true;
}

// One loader fault at a record: --refuse-at, --silent-at, --short-reply-at, --identity-at, --cut-at.
bool ParseRecordFault(const std::string& option, const std::string& text, SimOptions& o) {
    RecordFaultRule rule;
    std::string_view rest;
    // ParsePair fills the record; each option then demands its own form of the rest.
    if (!ParsePair(text, rule.record, rest))
        return false;
    long n = 0;
    if (option == "--refuse-at") {
        if (!RefusalByte(rest, n))
            return false;
        rule.fault = RecordFault::Refuse;
        rule.value = static_cast<int>(n);
    } else if (option == "--silent-at" && rest.empty()) {
        rule.fault = RecordFault::Silent;
    } else if (option == "--short-reply-at" && ParseNumber(std::string(rest), 2, 3, n)) {
        rule.fault = RecordFault::ShortReply;
        rule.value = static_cast<int>(n);
    } else if (option == "--identity-at" && (rest.empty() || rest == "match")) {
        rule.fault = RecordFault::Identity;
    } else if (option == "--identity-at" && rest == "wrong") {
        rule.fault = RecordFault::WrongIdentity;
    } else if (option == "--cut-at" && rest.empty()) {
        rule.fault = RecordFault::Cut;
    } else {
        return false;
    }
    // Appended, so every accepted text adds one rule, and several rules at the same record are all
    // kept.
    o.record_faults.push_back(rule);
    return true;
}

bool ParseLateAck(const std::string& text, SimOptions& o) {
    std::string_view rest;
    // ms starts from the current late_ack_ms (800 unless set), so "5" answers record 5 after 800
    // ms and "5:1500" after 1500 ms. Only one late record is kept: the last one given.
    long ms = o.late_ack_ms;
    if (!ParsePair(text, o.late_ack_record, rest) ||
        (!rest.empty() && !ParseNumber(std::string(rest), 1, 60000, ms)))
        return false;
    o.late_ack_ms = static_cast<int>(ms);
    return true;
}

bool ParseCopyAnswer(const std::string& text, SimOptions& o) {
    long byte = 0;
    // "ack" empties copy_refusal, so a copy is acknowledged again. "refuse" and "refuse:" give
    // byte 0, and substr(7) skips the seven characters of "refuse:".
    if (text == "ack")
        o.copy_refusal.reset();
    else if (text == "refuse" ||
             (text.starts_with("refuse:") && RefusalByte(std::string_view(text).substr(7), byte)))
        o.copy_refusal = static_cast<int>(byte);
    else
        return false;
    return true;
}

// "MS" or "MS,BYTES": a USB converter's latency timer and the most bytes it holds.
bool ParseUsbBatch(const std::string& text, SimOptions& o) {
    // Without a comma, substr(0, npos) takes the whole text and the batch size stays 64: "16"
    // gives 16 ms and 64 bytes, "16,32" gives 16 ms and 32 bytes. The latency here is at least 1,
    // so this option never selects byte-by-byte handover.
    const auto comma = text.find(',');
    long ms = 0;
    long bytes = 64;
    if (!ParseNumber(text.substr(0, comma), 1, 1000, ms) ||
        (comma != std::string::npos && !ParseNumber(text.substr(comma + 1), 1, 4096, bytes)))
        return false;
    o.usb_latency_ms = static_cast<int>(ms);
    o.usb_batch_bytes = static_cast<int>(bytes);
    return true;
}

// Its order must match fault_help and fault_type in ParseOptions, and the index that the replay
// after parsing uses to pick an option's name.
const char* const kRecordFaultOptions[] = {"--refuse-at", "--silent-at", "--short-reply-at", "--identity-at",
                                           "--cut-at"};

} // namespace

int ParseOptions(const std::vector<std::string>& args, SimOptions& o) {
    CLI::App app(
        "A simulated QX470 instrument with its boot loader on a serial line. Without --port it opens a\n"
        "pseudo-terminal and prints the path of its slave as the first line on stdout. It runs until\n"
        "SIGTERM or SIGINT (or --exit-after-boot) and then prints\n"
        "  records=N verified=yes|no version=TEXT state=instrument|loader",
        "qx470-sim");
    command_line::Prepare(app);
    app.footer("Numbers may be written in decimal or as 0x hexadecimal.");

    const char* group = "Line";
    app.add_option(
           "--link", o.link_path,
           "also publish the line as a symbolic link (e.g. a Wine prefix's dosdevices/com5); made once "
           "the line is served, removed at exit")
        ->type_name("PATH")
        ->group(group);
    app.add_option("--port", o.port_path, "serve this tty instead of a new pseudo-terminal")
        ->type_name("PATH")
        ->group(group);
    app.add_option("--pidfile", o.pid_file, "write the process id here first")
        ->type_name("FILE")
        ->group(group);
    app.add_option("--status", o.status_file, "write the exit status line here too")
        ->type_name("FILE")
        ->group(group);
    app.add_option("--log", o.log_file, "JSON wire log: one object per frame, packet and state change")
        ->type_name("FILE")
        ->group(group);
    app.add_flag("--pace", o.pace, "answer no faster than the line's rate allows")->group(group);
    app.add_option("--flash-ms", o.flash_ms,
                   "the loader's write time per record (the program waits 500 ms for its reply; --pace "
                   "--flash-ms 300 is about as slow as the real one)")
        ->type_name("N")
        ->transform(DecimalOrHex)
        ->check(CLI::Range(0, 60000))
        ->group(group);
    app.add_flag("--held", o.held,
                 "a port another program holds: once served, every open of the line fails (its "
                 "pseudo-terminal is locked again)")
        ->group(group);

    group = "Converter and line (combinable, also with --pace)";
    app.add_flag("--echo", o.echo,
                 "echo every byte the program sends, as it leaves (a 2-wire converter whose receiver is "
                 "never switched off)")
        ->group(group);
    // No bound variable: the lambda sets the optional only when the option is given, and the range
    // check before it keeps the cast to uint8_t exact.
    app.add_option_function<long>(
           "--turnaround", [&o](long n) { o.turnaround = static_cast<std::uint8_t>(n); },
           "one byte BYTE (e.g. 0x00 or 0xFF) each time the program lets go of the line, after its "
           "request or packet and before any answer (a line without its bias resistors)")
        ->type_name("BYTE")
        ->transform(DecimalOrHex)
        ->check(CLI::Range(0, 255))
        ->group(group);
    // Options without a bound variable, like this one, are checked by Compound and written by each
    // once per value, so the last value given wins.
    app.add_option("--usb-batch",
                   "hand what the program receives over in batches, as a USB converter does: every MS "
                   "milliseconds of its latency timer, or at once when BYTES (64) are waiting (e.g. 16,64)")
        ->type_name("MS[,BYTES]")
        ->check(Compound(ParseUsbBatch, "BATCH"))
        ->each([&o](const std::string& text) { ParseUsbBatch(text, o); })
        ->group(group);

    group = "Instrument";
    app.add_option("--address", o.address, "bus address")
        ->type_name("N")
        ->transform(DecimalOrHex)
        ->check(CLI::Range(0, 2047))
        ->capture_default_str()
        ->group(group);
    // Only 8 or 11 are accepted; whether the address fits is checked after parsing, since that
    // check spans two options.
    app.add_option("--address-length", o.address_length, "address length")
        ->transform(DecimalOrHex)
        ->check(CLI::IsMember({8, 11}))
        ->capture_default_str()
        ->group(group);
    app.add_option("--bus", "several instruments on the line, one at each address, each with its own state; "
                            "only the one told \"LOAD\" enters its boot loader")
        ->type_name("A,B,...")
        ->check(Compound(ParseBus, "ADDRESSES"))
        ->each([&o](const std::string& text) { ParseBus(text, o); })
        ->group(group);
    app.add_option("--faults-at", o.faults_at, "the faults below strike only the instrument at A of the bus")
        ->type_name("A")
        ->transform(DecimalOrHex)
        ->check(CLI::Range(0, 2047))
        ->group(group);
    // A rate is refused unless it lies within 1..4000000 and TermiosSpeed gives something other
    // than B0 for it.
    app.add_option("--baud", o.link.baud, "link rate")
        ->type_name("N")
        ->transform(DecimalOrHex)
        ->check(CLI::Validator(
            [](std::string& text) {
                long baud = 0;
                return ParseNumber(text, 1, 4000000, baud) &&
                               TermiosSpeed(static_cast<std::uint32_t>(baud)) != B0
                           ? std::string()
                           : "the line does not take " + text + " baud";
            },
            "", "RATE"))
        ->capture_default_str()
        ->group(group);
    app.add_option("--stop-bits", o.link.stop_bits, "link stop bits")
        ->transform(DecimalOrHex)
        ->check(CLI::IsMember({1, 2}))
        ->capture_default_str()
        ->group(group);
    app.add_option_function<std::string>(
           "--parity",
           [&o](const std::string& text) {
               // IsMember admits only the three names, so the final None stands for "none".
               o.link.parity = text == "odd" ? Parity::Odd : text == "even" ? Parity::Even : Parity::None;
           },
           "link parity (none)")
        ->check(CLI::IsMember({"none", "odd", "even"}))
        ->group(group);
    // An answer carries at most 11 data bytes.
    const CLI::Validator answer_text(
        [](std::string& text) {
            // size() counts bytes, so text in a multi-byte encoding reaches the limit with fewer
            // than 11 characters.
            return text.size() <= 11 ? std::string() : "\"" + text + "\" is longer than 11 bytes";
        },
        "at most 11 bytes", "");
    app.add_option("--dev", o.device_id, "the firmware identifier \"dev\" reads")
        ->type_name("TEXT")
        ->check(answer_text)
        ->capture_default_str()
        ->group(group);
    app.add_option("--version", o.version, "the version \"ver\" reads before an upload")
        ->type_name("TEXT")
        ->check(answer_text)
        ->capture_default_str()
        ->group(group);
    app.add_option_function<std::string>(
           "--protocol",
           [&o](const std::string& text) {
               o.protocol = text == "modbus-rtu"     ? BusProtocol::ModbusRtu
                            : text == "modbus-ascii" ? BusProtocol::ModbusAscii
                            : text == "dcon"         ? BusProtocol::Dcon
                                                     : BusProtocol::Tulm;
           },
           "the bus protocol it is set to (tulm); in the last three it answers only its protocol's wake "
           "frame")
        ->check(CLI::IsMember({"tulm", "modbus-rtu", "modbus-ascii", "dcon"}))
        ->group(group);
    app.add_flag("--start-in-loader", o.start_in_loader,
                 "start in the boot loader (an instrument whose last upload broke off)")
        ->group(group);
    app.add_flag("--load-silent", o.load_silent,
                 "do not answer the \"LOAD\" write before entering the boot loader")
        ->group(group);
    app.add_option("--late-load", o.load_answer_ms,
                   "enter the boot loader at \"LOAD\" at once but answer it MS milliseconds late (a busy "
                   "instrument; beyond 1200 the program has stopped waiting for the answer)")
        ->type_name("MS")
        ->transform(DecimalOrHex)
        ->check(CLI::Range(1, 60000))
        ->group(group);
    app.add_flag("--exit-after-boot", o.exit_after_boot,
                 "end once a loaded image has been verified and started")
        ->group(group);
    app.add_flag("--keep-version", o.keep_version,
                 "\"ver\" still reads the old version after a verified upload")
        ->group(group);
    app.add_option("--package", o.package_description, "the package description the boot loader was made for")
        ->type_name("FILE")
        ->group(group);
    app.add_option("--loader-query", o.loader_query_file, "the loader query file the package builder wrote")
        ->type_name("FILE")
        ->group(group);

    group = "Boot loader";
    app.add_flag("--loader-identity", o.loader_identity,
                 "answer the loader query with the 4-byte identity instead of \"U\"")
        ->group(group);
    app.add_option_function<long>(
           "--loader-id", [&o](long n) { o.loader_firmware_id = static_cast<std::uint16_t>(n); },
           "the loader's firmware identifier (implies --loader-identity); a loader made for other firmware "
           "refuses the package's records")
        ->type_name("N")
        ->transform(DecimalOrHex)
        ->check(CLI::Range(0, 0xFFFF))
        ->group(group);
    app.add_option_function<long>(
           "--loader-version", [&o](long n) { o.loader_version = static_cast<std::uint16_t>(n); },
           "the loader's version (implies --loader-identity)")
        ->type_name("N")
        ->transform(DecimalOrHex)
        ->check(CLI::Range(0, 0xFFFF))
        ->group(group);
    app.add_option(
           "--query-answer",
           "answer the connection probe's query otherwise: refuse[:BYTE] (0x00), short:LEN (2 or 3 bytes "
           "of the identity) or silent")
        ->type_name("F")
        ->check(Compound(ParseQueryAnswer, "ANSWER"))
        ->each([&o](const std::string& text) { ParseQueryAnswer(text, o); })
        ->group(group);

    group = "Faults of the instrument's answers (combinable)";
    app.add_flag(
           "--mute", o.mute,
           "neither hear nor answer TULM or wake frames (the boot loader still works, see --start-in-loader)")
        ->group(group);
    app.add_option("--ignore-first", o.ignore_first, "the first N frames addressed to it go unheard")
        ->type_name("N")
        ->transform(DecimalOrHex)
        ->check(CLI::Range(0, 1000000))
        ->group(group);
    app.add_flag("--garbage", o.garbage, "send garbage bytes instead of each answer")->group(group);
    app.add_flag("--bad-checksum", o.bad_checksum, "answers carry a wrong checksum")->group(group);
    // Kept so that --error-only can require it with needs().
    CLI::Option* error_code = app.add_option_function<int>(
                                     "--error-code", [&o](int n) { o.error_code = n; },
                                     "answer every request with the error answer of code C")
                                  ->type_name("C")
                                  ->transform(DecimalOrHex)
                                  ->check(CLI::Range(0, 255))
                                  ->group(group);
    app.add_option("--error-only", o.error_only,
                   "only requests for parameter NAME (dev, ver, LOAD) get the error answer")
        ->type_name("NAME")
        ->check(CLI::IsMember({"dev", "ver", "LOAD"}))
        ->needs(error_code)
        ->group(group);
    app.add_flag("--foreign-hash", o.foreign_hash,
                 "answers carry another parameter's hash (another master on the bus)")
        ->group(group);
    app.add_option("--slow", o.slow_gap_ms,
                   "answer characters trickle with MS milliseconds between them (below 400 the program keeps "
                   "waiting for the rest)")
        ->type_name("MS")
        ->transform(DecimalOrHex)
        ->check(CLI::Range(1, 60000))
        ->group(group);
    app.add_flag("--line-error", o.line_error,
                 "send a break instead of the answer (where the line can carry one)")
        ->group(group);
    // One name per occurrence with TakeAll, so repeated --mute-name options collect every name; an
    // empty name is refused.
    app.add_option("--mute-name", o.mute_names,
                   "neither hear nor answer TULM frames about parameter NAME (repeatable)")
        ->type_name("NAME")
        ->expected(1)
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->check(CLI::Validator(
            [](std::string& text) { return text.empty() ? std::string("an empty name") : std::string(); }, "",
            ""))
        ->group(group);
    app.add_flag("--wake-only", o.wake_only,
                 "answer the wake frame of its protocol but stay in that protocol")
        ->group(group);
    app.add_option(
           "--stream-after",
           "after the first request R (dev, ver, LOAD, wake or packet) answer nothing more and send a "
           "byte every MS (5) ms for good: a line that never falls silent")
        ->type_name("R[:MS]")
        ->check(Compound(ParseStreamAfter, "REQUEST"))
        ->each([&o](const std::string& text) { ParseStreamAfter(text, o); })
        ->group(group);

    group = "Faults of the boot loader at record N (0 is the first record; combinable)";
    const char* const fault_help[] = {
        "refuse with BYTE (0x00)", "take nothing and answer nothing", "answer with LEN (2 or 3) bytes",
        "answer with the identity (fitting the package, or not)", "close the line"};
    const char* const fault_type[] = {"N[:BYTE]", "N", "N:LEN", "N[:wrong]", "N"};
    std::vector<CLI::Option*> record_faults;
    // These five options have no bound variable and only validate, each with its own name captured
    // by value. TakeAll keeps every value given, and the replay after parsing reads those values
    // back.
    for (std::size_t i = 0; i < std::size(kRecordFaultOptions); ++i) {
        const std::string name = kRecordFaultOptions[i];
        record_faults.push_back(app.add_option(name, fault_help[i])
                                    ->type_name(fault_type[i])
                                    ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
                                    ->check(CLI::Validator(
                                        [name](std::string& text) {
                                            SimOptions scratch;
                                            return ParseRecordFault(name, text, scratch)
                                                       ? std::string()
                                                       : "bad value '" + text + "'";
                                        },
                                        "", "RECORD"))
                                    ->group(group));
    }
    app.add_option(
           "--late-ack-at",
           "take record N but answer it MS ms late (800: longer than the program's answer time-out, like "
           "a sector erase)")
        ->type_name("N[:MS]")
        ->check(Compound(ParseLateAck, "RECORD"))
        ->each([&o](const std::string& text) { ParseLateAck(text, o); })
        ->group(group);
    app.add_option(
           "--copy-answer",
           "what a copy of the last record taken gets: its \"U\" again (ack, the default) or a refusal "
           "with BYTE (0x00)")
        ->type_name("ack|refuse[:BYTE]")
        ->check(Compound(ParseCopyAnswer, "ANSWER"))
        ->each([&o](const std::string& text) { ParseCopyAnswer(text, o); })
        ->group(group);
    app.add_flag(
           "--final-check-fails", o.final_check_fails,
           "the image check after the last record fails: the last record is refused and the new image is "
           "not started")
        ->group(group);
    app.add_option("--lose-answer-at", o.lose_answer_record,
                   "take record N, but its \"U\" is lost on the line (once)")
        ->type_name("N")
        ->transform(DecimalOrHex)
        ->check(CLI::Range(0, 0xFFFF))
        ->group(group);
    app.add_option("--lose-packet-at", o.lose_packet_record,
                   "record N is lost on the line: the loader never gets it (once)")
        ->type_name("N")
        ->transform(DecimalOrHex)
        ->check(CLI::Range(0, 0xFFFF))
        ->group(group);
    app.add_option("--double-ack-at", o.double_ack_record, "answer record N with two \"U\" (once)")
        ->type_name("N")
        ->transform(DecimalOrHex)
        ->check(CLI::Range(0, 0xFFFF))
        ->group(group);
    app.add_flag(
           "--every-upload", o.faults_every_upload,
           "record faults strike every upload (else only the first upload that reaches the record, resends "
           "of that record included)")
        ->group(group);

    // Anything other than kRun (help shown or a usage error) goes straight back to main as the
    // exit status.
    const int status = command_line::Parse(app, args, "qx470-sim", false);
    if (status != command_line::kRun)
        return status;
    // An optional counts as set even when it holds 0, so --loader-id 0 still turns on the identity
    // answer.
    if (o.loader_firmware_id || o.loader_version)
        o.loader_identity = true;
    // The loader's faults in the order given, whichever option named them.
    std::vector<std::size_t> taken(record_faults.size(), 0);
    // parse_order lists an option once for each time it was given, in command-line order. taken[i]
    // counts how many of that option's results are used, so the nth occurrence takes its nth
    // value. "--cut-at 5 --refuse-at 2 --cut-at 9" gives the rules cut 5, refuse 2, cut 9. Every
    // text here has already passed its validator.
    for (CLI::Option* option : app.parse_order()) {
        const auto it = std::find(record_faults.begin(), record_faults.end(), option);
        if (it == record_faults.end())
            continue;
        const std::size_t i = static_cast<std::size_t>(it - record_faults.begin());
        ParseRecordFault(kRecordFaultOptions[i], option->results().at(taken[i]++), o);
    }

    // Prints the message with the program's name and gives the usage exit status.
    const auto usage_error = [](const std::string& message) {
        std::cerr << "qx470-sim: " << message << " (see --help)\n";
        return command_line::kExitUsage;
    };
    // With 8-bit addresses nothing above 0xFF fits: --address 300 with the default length 8 is a
    // usage error, and the same rule covers every --bus address.
    if (o.address_length == 8 && o.address > 0xFF)
        return usage_error("--address " + std::to_string(o.address) + " needs --address-length 11");
    for (int address : o.bus)
        if (o.address_length == 8 && address > 0xFF)
            return usage_error("--bus address " + std::to_string(address) + " needs --address-length 11");
    return command_line::kRun;
}

SimOptions BusInstrumentOptions(const SimOptions& options, int address) {
    // When faults_at is -1 or names this address, the instrument gets every option, faults
    // included, with only its address changed.
    if (options.faults_at < 0 || options.faults_at == address) {
        SimOptions own = options;
        own.address = address;
        return own;
    }
    // A sound instrument on the same line: what it is and how it talks, no bad day.
    SimOptions own;
    own.pace = options.pace;
    own.flash_ms = options.flash_ms;
    own.echo = options.echo;
    own.turnaround = options.turnaround;
    own.usb_latency_ms = options.usb_latency_ms;
    own.usb_batch_bytes = options.usb_batch_bytes;
    own.address = address;
    own.address_length = options.address_length;
    own.link = options.link;
    own.device_id = options.device_id;
    own.version = options.version;
    own.protocol = options.protocol;
    own.start_in_loader = options.start_in_loader;
    own.load_silent = options.load_silent;
    own.package_description = options.package_description;
    own.loader_query_file = options.loader_query_file;
    return own;
}
