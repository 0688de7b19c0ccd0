// The end rules of every link mode, run in virtual time: each case's bytes reach the machine one at
// a time (as on a line read byte by byte) and in the batches they were sent in (as a USB converter
// hands them over), and must end the same way both times.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "serial/answer_end.h"
#include "serial/sio.h"

namespace {

using Clock = AnswerEnd::Clock;
using std::chrono::microseconds;

// Bytes that reach the port together, `at_us` after the request went out.
struct Arrival {
    std::string bytes;
    long at_us;
};

struct Case {
    const char* what;
    std::uint8_t mode;
    std::string sent;
    unsigned maximum;
    std::vector<Arrival> line;
    int result;
    std::string answer;
    long ends_ms; // when the transfer returns, within a millisecond
    unsigned echoes;
    unsigned stray;
};

struct Outcome {
    int result;
    std::string answer;
    long ends_us;
    LineNotes notes;
};

constexpr std::uint16_t kWaitMs = 400;
constexpr double kPauseMs = 6.0; // five character times at 9600 baud, rounded up

// Drives the machine as a backend does: wait as long as it says, or until the next bytes come.
// With `one_at_a_time`, each arrival's bytes come a tenth of a millisecond apart from its time on.
Outcome Drive(const Case& c, bool one_at_a_time) {
    std::vector<Arrival> line;
    for (const Arrival& a : c.line) {
        if (!one_at_a_time) {
            line.push_back(a);
            continue;
        }
        for (std::size_t i = 0; i < a.bytes.size(); ++i)
            line.push_back({a.bytes.substr(i, 1), a.at_us + static_cast<long>(i) * 100});
    }
    AnswerEnd::Rules rules;
    rules.link_mode = c.mode;
    rules.sent = reinterpret_cast<const std::uint8_t*>(c.sent.data());
    rules.sent_length = static_cast<unsigned>(c.sent.size());
    rules.maximum = c.maximum;
    rules.wait_ms = kWaitMs;
    rules.pause_ms = kPauseMs;
    std::uint8_t answer[64] = {};
    const Clock::time_point start{};
    AnswerEnd end(rules, answer, start);
    long now_us = 0;
    std::size_t next = 0;
    for (int steps = 0; steps < 100000; ++steps) {
        const Clock::time_point now = start + microseconds(now_us);
        const int verdict = end.Check(now);
        if (verdict != kAnswerPending)
            return {verdict, std::string(reinterpret_cast<const char*>(answer), end.count()), now_us,
                    end.notes()};
        const double pause = end.PauseLeftMs(now);
        long wait_us = pause >= 0.0 ? static_cast<long>(pause * 1000.0) : 1000L * end.WaitMs(now);
        if (wait_us <= 0)
            wait_us = 1;
        if (next < line.size() && line[next].at_us <= now_us + wait_us) {
            now_us = std::max(now_us, line[next].at_us);
            end.Feed(reinterpret_cast<const std::uint8_t*>(line[next].bytes.data()),
                     static_cast<unsigned>(line[next].bytes.size()), start + microseconds(now_us));
            ++next;
        } else {
            now_us += wait_us;
        }
    }
    ADD_FAILURE() << "the machine never ended";
    return {};
}

// A line that never falls silent: a byte every `every_ms` for `seconds`.
std::vector<Arrival> Streaming(char byte, long every_ms, long seconds) {
    std::vector<Arrival> line;
    for (long t = 1000; t < seconds * 1000000; t += every_ms * 1000)
        line.push_back({std::string(1, byte), t});
    return line;
}

const std::string kRequest = "#GGHH\r";
const std::string kAnswer = "#GGKL\r";
const std::string kWrite = "#HGGHTHKIGGRHJK\r"; // "LOAD" written: the request flag clear
const std::string kPacket = "UGH\n";            // a record whose first letter is the loader's "U"
const std::string kRtu = std::string("\x10\x05\x12\x34\xFF\x00\xA1\xB2", 8);
const std::string kAscii = ":1005123400FFA1\r\n";

TEST(AnswerEnd, EveryLinkModeEndsTheSameWhateverTheByteTiming) {
    const Case cases[] = {
        // TULM: the carriage return ends the answer at once.
        {"TULM answer", kLinkTulm, kRequest, 37, {{kAnswer, 5000}}, kTransferDone, kAnswer, 5, 0, 0},
        {"TULM silence", kLinkTulm, kRequest, 37, {}, kTransferTimeout, "", 400, 0, 0},
        {"TULM answer after a turn-around byte",
         kLinkTulm,
         kRequest,
         37,
         {{"\xFF", 1000}, {kAnswer, 5000}},
         kTransferDone,
         kAnswer,
         5,
         0,
         1},
        {"TULM answer after its request's echo",
         kLinkTulm,
         kRequest,
         37,
         {{kRequest, 1000}, {kAnswer, 10000}},
         kTransferDone,
         kAnswer,
         10,
         1,
         0},
        {"TULM echo, turn-around byte, answer",
         kLinkTulm,
         kRequest,
         37,
         {{kRequest, 1000}, {std::string(1, '\0'), 2000}, {kAnswer, 10000}},
         kTransferDone,
         kAnswer,
         10,
         1,
         1},
        // A write is answered by its own copy: it is the answer, not an echo.
        {"TULM write answered by its copy",
         kLinkTulm,
         kWrite,
         37,
         {{kWrite, 5000}},
         kTransferDone,
         kWrite,
         5,
         0,
         0},
        // An echo alone is no answer: the instrument is silent.
        {"TULM echo only", kLinkTulm, kRequest, 37, {{kRequest, 1000}}, kTransferTimeout, "", 401, 1, 0},
        {"TULM partial echo is kept",
         kLinkTulm,
         kRequest,
         37,
         {{"#GGH", 1000}},
         kTransferDone,
         "#GGH",
         401,
         0,
         0},
        {"TULM answer begins again at a start character",
         kLinkTulm,
         kRequest,
         37,
         {{"#GG", 1000}, {kAnswer, 3000}},
         kTransferDone,
         kAnswer,
         3,
         0,
         3},
        // Noise alone never fills the answer, but a line that never falls silent still ends.
        {"TULM line never silent", kLinkTulm, kRequest, 37, Streaming('\xFF', 7, 3), kTransferTimeout, "",
         1151, 0, 165},
        {"TULM answer cut at the maximum, then silence",
         kLinkTulm,
         kRequest,
         4,
         {{"#GGKLMN", 2000}},
         kTransferDone,
         "#GGK",
         402,
         0,
         0},
        // Loader: one "U" is an answer once the line has stayed quiet for the pause.
        {"loader U", kLinkLoader, "GHI\n", 37, {{"U", 3000}}, kTransferDone, "U", 9, 0, 0},
        {"loader U and a second U within the pause",
         kLinkLoader,
         "GHI\n",
         37,
         {{"U", 3000}, {"U", 5000}},
         kTransferDone,
         "UU",
         11,
         0,
         0},
        {"loader U and a second U after the pause",
         kLinkLoader,
         "GHI\n",
         37,
         {{"U", 3000}, {"U", 20000}},
         kTransferDone,
         "U",
         9,
         0,
         0},
        {"loader identity beginning with 0x55",
         kLinkLoader,
         "GHI\n",
         37,
         {{"\x55", 3000}, {"\xAA", 4000}, {"\x01", 5000}, {"\x02", 6000}},
         kTransferDone,
         "\x55\xAA\x01\x02",
         406,
         0,
         0},
        {"loader refusal ends by silence",
         kLinkLoader,
         "GHI\n",
         37,
         {{"\x15", 3000}},
         kTransferDone,
         "\x15",
         403,
         0,
         0},
        // Nothing is guessed in the loader's link: a turn-around byte stays in the reply.
        {"loader turn-around byte and U",
         kLinkLoader,
         "GHI\n",
         37,
         {{std::string(1, '\0'), 1000}, {"U", 3000}},
         kTransferDone,
         std::string("\0U", 2),
         403,
         0,
         0},
        {"loader U that is also the packet's first letter",
         kLinkLoader,
         kPacket,
         37,
         {{"U", 3000}},
         kTransferDone,
         "U",
         9,
         0,
         0},
        {"loader packet's echo, then U",
         kLinkLoader,
         kPacket,
         37,
         {{kPacket, 1000}, {"U", 8000}},
         kTransferDone,
         "U",
         14,
         1,
         0},
        {"loader listen without a request", kLinkLoader, "", 37, {{"U", 2000}}, kTransferDone, "U", 8, 0, 0},
        {"loader line never silent", kLinkLoader, "GHI\n", 37, Streaming('U', 5, 3), kTransferTimeout, "",
         981, 0, 0},
        // Modbus RTU ends only by silence; the device's copy of a write is its answer.
        {"Modbus RTU answer", kLinkModbusRtu, kRtu, 37, {{kRtu, 5000}}, kTransferDone, kRtu, 405, 0, 0},
        {"Modbus RTU echo, then the answer",
         kLinkModbusRtu,
         kRtu,
         37,
         {{kRtu, 1000}, {kRtu, 20000}},
         kTransferDone,
         kRtu,
         420,
         1,
         0},
        {"Modbus RTU at most the maximum",
         kLinkModbusRtu,
         kRtu,
         4,
         {{"\x01\x02\x03\x04\x05\x06", 1000}},
         kTransferDone,
         "\x01\x02\x03\x04",
         401,
         0,
         0},
        {"Modbus ASCII line feed",
         kLinkModbusAscii,
         kAscii,
         37,
         {{kAscii, 5000}},
         kTransferDone,
         kAscii,
         5,
         0,
         0},
        {"Modbus ASCII other answer",
         kLinkModbusAscii,
         kAscii,
         37,
         {{":10850277\r\n", 5000}},
         kTransferDone,
         ":10850277\r\n",
         5,
         0,
         0},
        {"DCON after its request's echo",
         kLinkDcon,
         "$10WAKE\r",
         37,
         {{"$10WAKE\r", 1000}, {"!10\r", 9000}},
         kTransferDone,
         "!10\r",
         9,
         1,
         0},
        {"unknown mode ends by silence", 7, "x", 37, {{"!10\r", 1000}}, kTransferDone, "!10\r", 401, 0, 0},
    };
    for (const Case& c : cases) {
        for (const bool one_at_a_time : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (one_at_a_time ? ", one byte at a time" : ", in batches"));
            const Outcome o = Drive(c, one_at_a_time);
            EXPECT_EQ(o.result, c.result);
            EXPECT_EQ(o.answer, c.answer);
            EXPECT_EQ(o.notes.echoes, c.echoes);
            EXPECT_EQ(o.notes.stray, c.stray);
            // Bytes fed one at a time end a little later: the last of them came later.
            const long last_extra_us = one_at_a_time && !c.line.empty()
                                           ? 100L * static_cast<long>(c.line.back().bytes.size() - 1)
                                           : 0;
            EXPECT_NEAR(static_cast<double>(o.ends_us), c.ends_ms * 1000.0 + last_extra_us, 1000.0);
        }
    }
}

} // namespace
