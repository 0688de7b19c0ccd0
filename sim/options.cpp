#include "sim/options.h"

#include "serial/termios_speed.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

const char* const kUsage =
    "usage: qx470-sim [options]\n"
    "A simulated QX470 instrument with its boot loader on a serial line. Without --port it opens a\n"
    "pseudo-terminal and prints the path of its slave as the first line on stdout. It runs until\n"
    "SIGTERM or SIGINT (or --exit-after-boot) and then prints\n"
    "  records=N verified=yes|no version=TEXT state=instrument|loader\n"
    "\n"
    "Line:\n"
    "  --link PATH            also publish the line as a symbolic link (e.g. a Wine prefix's\n"
    "                         dosdevices/com5); made once the line is served, removed at exit\n"
    "  --port PATH            serve this tty instead of a new pseudo-terminal\n"
    "  --pidfile FILE         write the process id here first\n"
    "  --status FILE          write the exit status line here too\n"
    "  --log FILE             JSON wire log: one object per frame, packet and state change\n"
    "  --pace                 answer no faster than the line's rate allows\n"
    "  --flash-ms N           the loader's write time per record (the program waits 500 ms for\n"
    "                         its reply; --pace --flash-ms 300 is about as slow as the real one)\n"
    "  --held                 a port another program holds: once served, every open of the\n"
    "                         line fails (its pseudo-terminal is locked again)\n"
    "Instrument:\n"
    "  --address N            bus address (16)\n"
    "  --address-length 8|11  address length (8)\n"
    "  --bus A,B,...          several instruments on the line, one at each address, each with its\n"
    "                         own state; only the one told \"LOAD\" enters its boot loader\n"
    "  --faults-at A          the faults below strike only the instrument at A of the bus\n"
    "  --baud N               link rate (9600)\n"
    "  --stop-bits 1|2        link stop bits (1)\n"
    "  --parity none|odd|even link parity (none)\n"
    "  --dev TEXT             the firmware identifier \"dev\" reads (QX470)\n"
    "  --version TEXT         the version \"ver\" reads before an upload (1.15)\n"
    "  --protocol P           tulm | modbus-rtu | modbus-ascii | dcon: the bus protocol it is set\n"
    "                         to; in the last three it answers only its protocol's wake frame\n"
    "  --start-in-loader      start in the boot loader (an instrument whose last upload broke off)\n"
    "  --load-silent          do not answer the \"LOAD\" write before entering the boot loader\n"
    "  --exit-after-boot      end once a loaded image has been verified and started\n"
    "  --keep-version         \"ver\" still reads the old version after a verified upload\n"
    "  --package FILE         the package description the boot loader was made for\n"
    "  --loader-query FILE    the loader query file the package builder wrote\n"
    "Boot loader:\n"
    "  --loader-identity      answer the loader query with the 4-byte identity instead of \"U\"\n"
    "  --loader-id N          the loader's firmware identifier (implies --loader-identity)\n"
    "  --loader-version N     the loader's version (implies --loader-identity)\n"
    "                         A loader made for other firmware refuses the package's records.\n"
    "  --query-answer F       answer the connection probe's query otherwise: refuse[:BYTE] (0x00),\n"
    "                         short:LEN (2 or 3 bytes of the identity) or silent\n"
    "Faults of the instrument's answers (combinable):\n"
    "  --mute                 neither hear nor answer TULM or wake frames (the boot loader still\n"
    "                         works, see --start-in-loader)\n"
    "  --ignore-first N       the first N frames addressed to it go unheard\n"
    "  --garbage              send garbage bytes instead of each answer\n"
    "  --bad-checksum         answers carry a wrong checksum\n"
    "  --error-code C         answer every request with the error answer of code C\n"
    "  --error-only NAME      only requests for parameter NAME (dev, ver, LOAD) get the error answer\n"
    "  --foreign-hash         answers carry another parameter's hash (another master on the bus)\n"
    "  --slow MS              answer characters trickle with MS milliseconds between them\n"
    "                         (below 400 the program keeps waiting for the rest)\n"
    "  --line-error           send a break instead of the answer (where the line can carry one)\n"
    "  --mute-name NAME       neither hear nor answer TULM frames about parameter NAME (repeatable)\n"
    "  --wake-only            answer the wake frame of its protocol but stay in that protocol\n"
    "  --stream-after R[:MS]  after the first request R (dev, ver, LOAD, wake or packet) answer\n"
    "                         nothing more and send a byte every MS (5) ms for good: a line that\n"
    "                         never falls silent\n"
    "Faults of the boot loader at record N (0 is the first record; combinable):\n"
    "  --refuse-at N[:BYTE]   refuse with BYTE (0x00)\n"
    "  --silent-at N          take nothing and answer nothing\n"
    "  --short-reply-at N:LEN answer with LEN (2 or 3) bytes\n"
    "  --identity-at N[:wrong] answer with the identity (fitting the package, or not)\n"
    "  --cut-at N             close the line\n"
    "  --late-ack-at N[:MS]   take record N but answer it MS ms late (800: longer than the\n"
    "                         program's answer time-out, like a sector erase)\n"
    "  --copy-answer ack|refuse[:BYTE]  what a copy of the last record taken gets: its \"U\" again\n"
    "                         (ack, the default) or a refusal with BYTE (0x00)\n"
    "  --final-check-fails    the image check after the last record fails: the last record is\n"
    "                         refused and the new image is not started\n"
    "  --lose-answer-at N     take record N, but its \"U\" is lost on the line (once)\n"
    "  --lose-packet-at N     record N is lost on the line: the loader never gets it (once)\n"
    "  --double-ack-at N      answer record N with two \"U\" (once)\n"
    "  --every-upload         record faults strike every upload (else only the first upload\n"
    "                         that reaches the record, resends of that record included)\n"
    "Numbers may be written in decimal or as 0x hexadecimal.\n";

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

bool parse_number(std::string_view text, long min, long max, long& value) {
    if (text.empty())
        return false;
    const std::string s(text);
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(s.c_str(), &end, 0);
    if (errno != 0 || end == s.c_str() || *end != '\0' || v < min || v > max)
        return false;
    value = v;
    return true;
}

// "N" or "N:VALUE".
bool parse_pair(std::string_view text, long& record, std::string_view& rest) {
    const auto colon = text.find(':');
    rest = colon == std::string_view::npos ? std::string_view() : text.substr(colon + 1);
    return parse_number(text.substr(0, colon), 0, 0xFFFF, record);
}

} // namespace

bool ParseOptions(int argc, char** argv, SimOptions& o, bool& help, std::string& error) {
    help = false;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        std::string_view inline_value;
        bool has_inline = false;
        if (arg.starts_with("--")) {
            const auto eq = arg.find('=');
            if (eq != std::string_view::npos) {
                inline_value = arg.substr(eq + 1);
                arg = arg.substr(0, eq);
                has_inline = true;
            }
        }
        auto value = [&](std::string_view& out) {
            if (has_inline) {
                out = inline_value;
                return true;
            }
            if (i + 1 >= argc) {
                error = std::string(arg) + " needs a value";
                return false;
            }
            out = argv[++i];
            return true;
        };
        auto number = [&](long min, long max, long& out) {
            std::string_view v;
            if (!value(v))
                return false;
            if (!parse_number(v, min, max, out)) {
                error = std::string(arg) + ": bad value '" + std::string(v) + "'";
                return false;
            }
            return true;
        };
        auto bad = [&](std::string_view v) {
            error = std::string(arg) + ": bad value '" + std::string(v) + "'";
            return false;
        };
        auto flag = [&](bool& out) {
            if (has_inline)
                return bad(inline_value);
            out = true;
            return true;
        };

        std::string_view v;
        long n = 0;
        if (arg == "--help" || arg == "-h") {
            help = true;
            return true;
        } else if (arg == "--link") {
            if (!value(v))
                return false;
            o.link_path = v;
        } else if (arg == "--port") {
            if (!value(v))
                return false;
            o.port_path = v;
        } else if (arg == "--pidfile") {
            if (!value(v))
                return false;
            o.pid_file = v;
        } else if (arg == "--status") {
            if (!value(v))
                return false;
            o.status_file = v;
        } else if (arg == "--log") {
            if (!value(v))
                return false;
            o.log_file = v;
        } else if (arg == "--pace") {
            if (!flag(o.pace))
                return false;
        } else if (arg == "--held") {
            if (!flag(o.held))
                return false;
        } else if (arg == "--flash-ms") {
            if (!number(0, 60000, n))
                return false;
            o.flash_ms = static_cast<int>(n);
        } else if (arg == "--address") {
            if (!number(0, 2047, n))
                return false;
            o.address = static_cast<int>(n);
        } else if (arg == "--bus") {
            if (!value(v))
                return false;
            o.bus.clear();
            for (std::size_t from = 0; from <= v.size();) {
                const std::size_t comma = std::min(v.find(',', from), v.size());
                if (!parse_number(v.substr(from, comma - from), 0, 2047, n))
                    return bad(v);
                for (int known : o.bus)
                    if (known == n)
                        return bad(v);
                o.bus.push_back(static_cast<int>(n));
                from = comma + 1;
            }
        } else if (arg == "--faults-at") {
            if (!number(0, 2047, n))
                return false;
            o.faults_at = static_cast<int>(n);
        } else if (arg == "--address-length") {
            if (!number(8, 11, n))
                return false;
            if (n != 8 && n != 11)
                return bad(std::to_string(n));
            o.address_length = static_cast<int>(n);
        } else if (arg == "--baud") {
            if (!number(1, 4000000, n))
                return false;
            if (TermiosSpeed(static_cast<std::uint32_t>(n)) == B0)
                return bad(std::to_string(n));
            o.link.baud = static_cast<unsigned>(n);
        } else if (arg == "--stop-bits") {
            if (!number(1, 2, n))
                return false;
            o.link.stop_bits = static_cast<int>(n);
        } else if (arg == "--parity") {
            if (!value(v))
                return false;
            if (v == "none")
                o.link.parity = Parity::None;
            else if (v == "odd")
                o.link.parity = Parity::Odd;
            else if (v == "even")
                o.link.parity = Parity::Even;
            else
                return bad(v);
        } else if (arg == "--dev") {
            if (!value(v))
                return false;
            if (v.size() > 11)
                return bad(v); // an answer carries at most 11 data bytes
            o.device_id = v;
        } else if (arg == "--version") {
            if (!value(v))
                return false;
            if (v.size() > 11)
                return bad(v);
            o.version = v;
        } else if (arg == "--protocol") {
            if (!value(v))
                return false;
            if (v == "tulm")
                o.protocol = BusProtocol::Tulm;
            else if (v == "modbus-rtu")
                o.protocol = BusProtocol::ModbusRtu;
            else if (v == "modbus-ascii")
                o.protocol = BusProtocol::ModbusAscii;
            else if (v == "dcon")
                o.protocol = BusProtocol::Dcon;
            else
                return bad(v);
        } else if (arg == "--start-in-loader") {
            if (!flag(o.start_in_loader))
                return false;
        } else if (arg == "--load-silent") {
            if (!flag(o.load_silent))
                return false;
        } else if (arg == "--exit-after-boot") {
            if (!flag(o.exit_after_boot))
                return false;
        } else if (arg == "--keep-version") {
            if (!flag(o.keep_version))
                return false;
        } else if (arg == "--package") {
            if (!value(v))
                return false;
            o.package_description = v;
        } else if (arg == "--loader-query") {
            if (!value(v))
                return false;
            o.loader_query_file = v;
        } else if (arg == "--loader-identity") {
            if (!flag(o.loader_identity))
                return false;
        } else if (arg == "--loader-id") {
            if (!number(0, 0xFFFF, n))
                return false;
            o.loader_firmware_id = static_cast<std::uint16_t>(n);
            o.loader_identity = true;
        } else if (arg == "--loader-version") {
            if (!number(0, 0xFFFF, n))
                return false;
            o.loader_version = static_cast<std::uint16_t>(n);
            o.loader_identity = true;
        } else if (arg == "--mute") {
            if (!flag(o.mute))
                return false;
        } else if (arg == "--ignore-first") {
            if (!number(0, 1000000, o.ignore_first))
                return false;
        } else if (arg == "--garbage") {
            if (!flag(o.garbage))
                return false;
        } else if (arg == "--bad-checksum") {
            if (!flag(o.bad_checksum))
                return false;
        } else if (arg == "--error-code") {
            if (!number(0, 255, n))
                return false;
            o.error_code = static_cast<int>(n);
        } else if (arg == "--error-only") {
            if (!value(v))
                return false;
            if (v != "dev" && v != "ver" && v != "LOAD")
                return bad(v);
            o.error_only = v;
        } else if (arg == "--query-answer") {
            if (!value(v))
                return false;
            std::string_view rest;
            const auto colon = v.find(':');
            const std::string_view kind = v.substr(0, colon);
            if (colon != std::string_view::npos)
                rest = v.substr(colon + 1);
            if (kind == "refuse") {
                long byte = 0;
                if (!rest.empty() && !parse_number(rest, 0, 255, byte))
                    return bad(v);
                if (byte == 'U')
                    return bad(v); // that would be the ready answer
                o.query_fault = QueryFault::Refuse;
                o.query_fault_value = static_cast<int>(byte);
            } else if (kind == "short") {
                long len = 0;
                if (!parse_number(rest, 2, 3, len))
                    return bad(v);
                o.query_fault = QueryFault::ShortReply;
                o.query_fault_value = static_cast<int>(len);
            } else if (kind == "silent" && colon == std::string_view::npos) {
                o.query_fault = QueryFault::Silent;
            } else {
                return bad(v);
            }
        } else if (arg == "--foreign-hash") {
            if (!flag(o.foreign_hash))
                return false;
        } else if (arg == "--slow") {
            if (!number(1, 60000, n))
                return false;
            o.slow_gap_ms = static_cast<int>(n);
        } else if (arg == "--line-error") {
            if (!flag(o.line_error))
                return false;
        } else if (arg == "--mute-name") {
            if (!value(v))
                return false;
            if (v.empty())
                return bad(v);
            o.mute_names.emplace_back(v);
        } else if (arg == "--wake-only") {
            if (!flag(o.wake_only))
                return false;
        } else if (arg == "--stream-after") {
            if (!value(v))
                return false;
            const auto colon = v.find(':');
            const std::string_view request = v.substr(0, colon);
            long every = 5;
            if (colon != std::string_view::npos && !parse_number(v.substr(colon + 1), 1, 1000, every))
                return bad(v);
            if (request != "dev" && request != "ver" && request != "LOAD" && request != "wake" && request != "packet")
                return bad(v);
            o.stream_after = std::string(request);
            o.stream_ms = static_cast<int>(every);
        } else if (arg == "--refuse-at" || arg == "--silent-at" || arg == "--short-reply-at" ||
                   arg == "--identity-at" || arg == "--cut-at") {
            if (!value(v))
                return false;
            RecordFaultRule rule;
            std::string_view rest;
            if (!parse_pair(v, rule.record, rest))
                return bad(v);
            if (arg == "--refuse-at") {
                rule.fault = RecordFault::Refuse;
                long byte = 0;
                if (!rest.empty() && !parse_number(rest, 0, 255, byte))
                    return bad(v);
                if (byte == 'U')
                    return bad(v); // that would be an acknowledgement
                rule.value = static_cast<int>(byte);
            } else if (arg == "--silent-at") {
                rule.fault = RecordFault::Silent;
                if (!rest.empty())
                    return bad(v);
            } else if (arg == "--short-reply-at") {
                rule.fault = RecordFault::ShortReply;
                long len = 0;
                if (!parse_number(rest, 2, 3, len))
                    return bad(v);
                rule.value = static_cast<int>(len);
            } else if (arg == "--identity-at") {
                if (rest.empty() || rest == "match")
                    rule.fault = RecordFault::Identity;
                else if (rest == "wrong")
                    rule.fault = RecordFault::WrongIdentity;
                else
                    return bad(v);
            } else {
                rule.fault = RecordFault::Cut;
                if (!rest.empty())
                    return bad(v);
            }
            o.record_faults.push_back(rule);
        } else if (arg == "--late-ack-at") {
            if (!value(v))
                return false;
            std::string_view rest;
            long ms = o.late_ack_ms;
            if (!parse_pair(v, o.late_ack_record, rest) || (!rest.empty() && !parse_number(rest, 1, 60000, ms)))
                return bad(v);
            o.late_ack_ms = static_cast<int>(ms);
        } else if (arg == "--copy-answer") {
            if (!value(v))
                return false;
            long byte = 0;
            if (v == "ack") {
                o.copy_refusal.reset();
            } else if (v == "refuse" || (v.starts_with("refuse:") && parse_number(v.substr(7), 0, 255, byte))) {
                if (byte == 'U')
                    return bad(v); // that would be an acknowledgement
                o.copy_refusal = static_cast<int>(byte);
            } else {
                return bad(v);
            }
        } else if (arg == "--lose-answer-at" || arg == "--lose-packet-at" || arg == "--double-ack-at") {
            if (!value(v))
                return false;
            long& record = arg == "--lose-answer-at"   ? o.lose_answer_record
                           : arg == "--lose-packet-at" ? o.lose_packet_record
                                                       : o.double_ack_record;
            if (!parse_number(v, 0, 0xFFFF, record))
                return bad(v);
        } else if (arg == "--final-check-fails") {
            if (!flag(o.final_check_fails))
                return false;
        } else if (arg == "--every-upload") {
            if (!flag(o.faults_every_upload))
                return false;
        } else {
            error = "unknown option " + std::string(argv[i]);
            return false;
        }
    }
    if (!o.error_only.empty() && !o.error_code) {
        error = "--error-only needs --error-code";
        return false;
    }
    if (o.address_length == 8 && o.address > 0xFF) {
        error = "--address " + std::to_string(o.address) + " needs --address-length 11";
        return false;
    }
    for (int address : o.bus) {
        if (o.address_length == 8 && address > 0xFF) {
            error = "--bus address " + std::to_string(address) + " needs --address-length 11";
            return false;
        }
    }
    return true;
}

SimOptions BusInstrumentOptions(const SimOptions& options, int address) {
    if (options.faults_at < 0 || options.faults_at == address) {
        SimOptions own = options;
        own.address = address;
        return own;
    }
    // A sound instrument on the same line: what it is and how it talks, no bad day.
    SimOptions own;
    own.pace = options.pace;
    own.flash_ms = options.flash_ms;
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
