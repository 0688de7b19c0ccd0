// The bus tool as a service engineer runs it: output lines and exit statuses.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "protocol/frame_codec.h"
#include "serial/line_rates.h"
#include "tests/support/address_cases.h"

namespace {

// Holds one run's exit status and its standard output and error. The status stays at -1 when popen
// fails or the tool ends by a signal, so no exit code of 0, 1 or 2 is mistaken for a real one.
struct ToolRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Wraps an argument in single quotes for the shell that popen starts. Each quote inside becomes
// '\'', which closes the quote, adds an escaped quote and reopens it, so it's turns into
// 'it'\''s'.
std::string quoted(const std::string& arg) {
    std::string q = "'";
    for (char c : arg)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Runs the tool at TULM_PATH through the shell. Standard output is read through the pipe, and
// standard error goes to a temporary file that is read after the tool ends and then removed.
ToolRun tulm(const std::vector<std::string>& args) {
    // The process id in the name keeps test processes that run at the same time from sharing one
    // error file.
    const std::string err_path = "/tmp/tulm_test_err." + std::to_string(getpid());
    std::string command = quoted(TULM_PATH);
    for (const std::string& arg : args)
        command += " " + quoted(arg);
    // popen gives only one stream, so standard error is redirected to the file. It is read only
    // after pclose, once the tool has finished writing it.
    command += " 2>" + quoted(err_path);
    ToolRun run;
    FILE* pipe = popen(command.c_str(), "r");
    // If popen fails, the run keeps status -1 and empty texts, so every expectation on it fails
    // rather than passing by chance.
    if (pipe == nullptr)
        return run;
    char buffer[512];
    std::size_t n;
    // fread gives no terminating zero, so exactly n bytes are appended each time until end of
    // file.
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        run.out.append(buffer, n);
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream err(err_path);
    std::stringstream text;
    text << err.rdbuf();
    run.err = text.str();
    std::remove(err_path.c_str());
    return run;
}

// Answer frames as the instrument sends them, without the carriage return.
std::string answer(std::uint16_t hash, std::vector<std::uint8_t> data) {
    // Builds a request frame at address 16 with address length 8, then drops its last character.
    std::string frame = build_request_frame(16, 8, false, hash, data);
    frame.pop_back();
    return frame;
}

// Eight bytes hold "0x", four hex digits and the terminating zero.
std::string hash_text(const char* name) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", hash_name(name));
    return text;
}

// Every case must exit with 0, print exactly the expected text and leave standard error empty.
// Expected outputs that depend on a hash or a data value are computed with the codec's own
// functions rather than written out.
TEST(TulmTool, PrintsWhatTheCoreComputes) {
    struct Case {
        std::vector<std::string> args;
        std::string out;
    };
    const Case cases[] = {
        {{"hash", "n.Err", "APLY", "dev", "ver", "LOAD", "r.OUt"},
         "0x0233\n0x8403\n0xD681\n0x2D5B\n0xD142\n0x9946\n"},
        {{"hash", "N.ERR", ".dev"}, "0x0233\n0xD681\n"},
        {{"frame", "read", "dev"}, "#HGHGTMOHPGMO\n"},
        {{"frame", "--alen", "11", "read", "dev"}, "#GIHGTMOHLKTQ\n"},
        {{"frame", "--addr=16", "--alen=8", "read", "dev"}, "#HGHGTMOHPGMO\n"},
        // Numbers are decimal: a leading zero does not make 016 octal fourteen.
        {{"frame", "--addr", "016", "read", "dev"}, "#HGHGTMOHPGMO\n"},
        {{"frame", "--offset", "2", "--addr", "14", "read", "dev"}, "#HGHGTMOHPGMO\n"},
        {{"frame", "write", "LOAD", "300", "--type", "uint"},
         build_request_frame(16, 8, false, 0xD142, std::vector<std::uint8_t>{0x01, 0x2C}).substr(0, 17) +
             "\n"},
        {{"decode", "--name", "ver", "#HGGHGIJJJJTRLK\\r"},
         "addr=16 flags=0x01 len=1 hash=0x0233 crc=ok\n"
         "error=Редактирование параметра запрещено атрибутами доступа\n"},
        {{"decode", "--name", "dev", "#HGGJTMOHKJKIKHGGVT\\r"},
         "addr=16 flags=0x03 len=3 hash=0xD681 crc=ok\nvalue=ABC\n"},
        {{"decode", "#HGGJTMOHKJKIKHGGVT"}, "addr=16 flags=0x03 len=3 hash=0xD681 crc=ok\n"},
        {{"decode", "--name", "r.OUt", answer(0x9946, {0x3F, 0xC0, 0x00, 0x00})},
         "addr=16 flags=0x04 len=4 hash=0x9946 crc=ok\nvalue=1.500\n"},
        {{"decode", "--name", "x", "--type", "uint", answer(hash_name("x"), {1, 2, 3})},
         "addr=16 flags=0x03 len=3 hash=" + hash_text("x") + " crc=ok\nvalue=Непонятная длина ответа:3\n"},
        {{"packet", "00FF5A10"}, "GGVVLQHG\n"},
        {{"packet", "ab"}, "QR\n"},
    };
    for (const Case& c : cases) {
        // Failures are labelled with the subcommand and the last argument, which tells apart cases
        // that share a subcommand.
        SCOPED_TRACE(c.args[0] + " " + c.args.back());
        const ToolRun run = tulm(c.args);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, "");
    }
}

// A protocol failure still prints the decoded header, and undecodable values print a line of their
// own. Only the status and standard output are checked here.
TEST(TulmTool, ProtocolFailuresExitWithOne) {
    struct Case {
        std::vector<std::string> args;
        std::string out;
    };
    const Case cases[] = {
        {{"decode", "--name", "dev", "#HGGJTMOHKJKIKHGGVU"},
         "addr=16 flags=0x03 len=3 hash=0xD681 crc=bad\n"},
        {{"decode", "#HG"}, "addr=16 flags=0x00 len=0 hash=0x0000 crc=bad\n"}, // cut after one byte
        {{"decode", "--name", "bPS", answer(hash_name("bPS"), {9})},
         "addr=16 flags=0x01 len=1 hash=" + hash_text("bPS") + " crc=ok\nundecodable\n"},
        {{"decode", "--name", "dev", answer(0xD681, {})},
         "addr=16 flags=0x00 len=0 hash=0xD681 crc=ok\nundecodable\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        const ToolRun run = tulm(c.args);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, c.out);
    }
}

// A usage error must exit with 2, print nothing on standard output, and start its message with
// "tulm: ".
TEST(TulmTool, UsageErrorsExitWithTwoAndWriteToStderr) {
    struct Case {
        std::vector<std::string> args;
        std::string names; // what the message names: the option or the argument at fault
    };
    const Case cases[] = {
        {{}, "subcommand"},
        {{"bogus"}, "bogus"},
        {{"hash"}, "NAME"},
        {{"hash", "--addr", "1", "dev"}, "--addr"},
        {{"frame", "read"}, "NAME"},
        {{"frame", "--alen", "9", "read", "dev"}, "--alen"},
        {{"frame", "--addr", "x", "read", "dev"}, "--addr"},
        {{"frame", "--addr", "0x10", "read", "dev"}, "--addr"},
        {{"frame", "--addr"}, "--addr"},
        {{"frame", "write", "LOAD", "1"}, "--type"},
        {{"frame", "send", "LOAD"}, "ACTION"},
        {{"decode"}, "FRAME"},
        {{"decode", "#HG", "#HG"}, "#HG"},
        // Every letter of an answer is G to V, two a byte.
        {{"decode", "#HGGJTMOHKJKIKHGGVTH"}, "FRAME"},
        {{"decode", "#HGGJTMOHKJKIKHGGV1"}, "FRAME"},
        {{"decode", "#hggjtmohkjkikhggvt"}, "FRAME"},
        {{"packet", "ABC"}, "HEX"},
        {{"packet", "0G"}, "HEX"},
        {{"packet"}, "HEX"},
        {{"read", "dev"}, "--port"},
        // A rate the port does not take.
        {{"read", "dev", "--port", "/dev/null", "--baud", "1234"}, "--baud"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.empty() ? std::string("(none)") : c.args[0] + " ... " + c.args.back());
        const ToolRun run = tulm(c.args);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        // rfind from position 0 can match only at the start, so this tests that the message begins
        // with the prefix.
        EXPECT_EQ(run.err.rfind("tulm: ", 0), 0u) << run.err;
        // Only the first line is searched, so a name that appears only in text after the first
        // line does not satisfy the case.
        EXPECT_NE(run.err.substr(0, run.err.find('\n')).find(c.names), std::string::npos) << run.err;
    }
}

// The frame's address is the base plus the offset and must fit the address length: a frame is
// printed for the addresses the codec carries, and the others are refused before any port is
// opened, for a frame as for a read.
TEST(TulmTool, AddressesBeyondTheAddressLengthAreRefused) {
    // Each address case runs the tool twice with the same link options, once as frame and once as
    // read, so both subcommands must agree on what fits.
    for (const address_cases::Case& c : address_cases::kCases) {
        SCOPED_TRACE(std::to_string(c.address_length) + "/" + std::to_string(c.base) + "+" +
                     std::to_string(c.offset));
        const std::vector<std::string> link{"--alen", std::to_string(c.address_length), "--addr",
                                            std::to_string(c.base), "--offset=" + std::to_string(c.offset)};
        std::vector<std::string> frame_args{"frame"};
        frame_args.insert(frame_args.end(), link.begin(), link.end());
        frame_args.insert(frame_args.end(), {"read", "dev"});
        const ToolRun frame = tulm(frame_args);
        // The port path does not exist. A read whose address fits therefore gets past option
        // checking and fails at opening, with status 1.
        std::vector<std::string> read_args{"read", "--port", "/dev/zorvane-no-such-port"};
        read_args.insert(read_args.end(), link.begin(), link.end());
        read_args.push_back("dev");
        const ToolRun read = tulm(read_args);
        if (c.fits) {
            // The codec builds the expected frame for the base plus the offset, with its flag set
            // to true. Its last character is replaced by the newline the tool prints after the
            // frame.
            std::string expected =
                build_request_frame(device_address(c.base, c.offset), c.address_length, true, 0xD681, {});
            expected.back() = '\n';
            EXPECT_EQ(frame.status, 0) << frame.err;
            EXPECT_EQ(frame.out, expected);
            EXPECT_EQ(read.status, 1) << read.err; // on to the port, which does not exist
        } else {
            // Both refusals must exit with 2 before any output, and the first line of each must
            // name max_address for that address length.
            for (const ToolRun* run : {&frame, &read}) {
                EXPECT_EQ(run->status, 2);
                EXPECT_EQ(run->out, "");
                // The message says the bound: the highest address of the address length.
                const std::string first_line = run->err.substr(0, run->err.find('\n'));
                EXPECT_NE(first_line.find(std::to_string(max_address(c.address_length))), std::string::npos)
                    << run->err;
            }
        }
    }
}

// Every rate the port takes is a rate tulm read takes: the run goes on to open the port (which does
// not exist) instead of ending with a usage error.
TEST(TulmTool, ReadTakesEveryRateOfThePort) {
    // Each rate in kLineRates must pass option parsing. A status of 1 together with the "cannot
    // open port" message shows that the run failed only at the missing port.
    for (const LineRate& rate : kLineRates) {
        SCOPED_TRACE(rate.baud);
        const ToolRun run =
            tulm({"read", "dev", "--port", "/nonexistent/tty", "--baud", std::to_string(rate.baud)});
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_NE(run.err.find("cannot open port /nonexistent/tty"), std::string::npos) << run.err;
    }
}

TEST(TulmTool, HelpGoesToStdout) {
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--help"}, {"hash", "--help"}, {"frame", "--help"}, {"decode", "-h"}, {"packet", "--help"}}) {
        SCOPED_TRACE(args[0]);
        const ToolRun run = tulm(args);
        EXPECT_EQ(run.status, 0);
        // Help must start with "usage: tulm" on standard output and exit with 0, unlike the usage
        // errors above, which go to standard error with status 2.
        EXPECT_EQ(run.out.rfind("usage: tulm", 0), 0u);
        EXPECT_EQ(run.err, "");
    }
}

} // namespace
