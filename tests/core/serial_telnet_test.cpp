// The Telnet stream of a gateway decoded byte by byte: the line's data, the negotiation and the
// COM-PORT-OPTION's answers and notifications, whatever pieces the stream arrives in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "serial/telnet.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace telnet;

// Keeps the decoded line data, the bytes to send back and the decoder itself, whose flags are read
// once feeding ends.
struct Decoded {
    Bytes data, reply;
    Decoder decoder;
};

// Feeds `stream` whole, and again one byte at a time; both must decode alike.
Decoded Decode(const Bytes& stream) {
    Decoded whole;
    whole.decoder.Feed(stream.data(), stream.size(), whole.data, whole.reply);
    // A fresh decoder fed one byte per call must carry any half-read command or subnegotiation
    // over from one call to the next, or it would not match the whole-stream result.
    Decoded bytewise;
    for (std::uint8_t b : stream)
        bytewise.decoder.Feed(&b, 1, bytewise.data, bytewise.reply);
    EXPECT_EQ(bytewise.data, whole.data);
    EXPECT_EQ(bytewise.reply, whole.reply);
    EXPECT_EQ(bytewise.decoder.line_error, whole.decoder.line_error);
    EXPECT_EQ(bytewise.decoder.broken, whole.decoder.broken);
    EXPECT_EQ(bytewise.decoder.answered, whole.decoder.answered);
    return whole;
}

// Frames a body as IAC SB body IAC SE without doubling any 0xFF inside it, so a caller that needs
// 0xFF in a value writes it doubled, as AnswerValues does.
Bytes Sub(const Bytes& body) {
    Bytes out;
    // The four extra bytes are the two-byte opening and the two-byte closing.
    out.reserve(body.size() + 4);
    out.push_back(kIac);
    out.push_back(kSb);
    for (std::uint8_t b : body)
        out.push_back(b);
    out.push_back(kIac);
    out.push_back(kSe);
    return out;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(TelnetDecoder, Table) {
    struct Case {
        const char* name;
        Bytes stream;
        Bytes data;
        Bytes reply;
        bool com_port, refused, line_error, broken;
        unsigned answered;
    };
    // Answer code 101 carries the baud rate as four big-endian bytes; 0x00002580 is 9600.
    const Bytes baud_9600 = Sub({kOptComPort, 101, 0x00, 0x00, 0x25, 0x80});
    const Case cases[] = {
        {"plain data", {'#', 'Q', '\r'}, {'#', 'Q', '\r'}, {}, false, false, false, false, 0},
        {"doubled IAC is one 0xFF",
         {'a', kIac, kIac, 'b'},
         {'a', 0xFF, 'b'},
         {},
         false,
         false,
         false,
         false,
         0},
        {"one-byte commands vanish",
         {'a', kIac, 241, kIac, 249, 'b'},
         {'a', 'b'},
         {},
         false,
         false,
         false,
         false,
         0},
        {"DO COM-PORT: agreed, already offered",
         {kIac, kDo, kOptComPort},
         {},
         {},
         true,
         false,
         false,
         false,
         0},
        {"DONT COM-PORT: refused",
         {kIac, kDont, kOptComPort},
         {},
         {kIac, kWont, kOptComPort},
         false,
         true,
         false,
         false,
         0},
        {"WILL ECHO: declined", {kIac, kWill, 1}, {}, {kIac, kDont, 1}, false, false, false, false, 0},
        {"DO TERMINAL-TYPE: declined", {kIac, kDo, 24}, {}, {kIac, kWont, 24}, false, false, false, false, 0},
        {"WILL BINARY: already asked", {kIac, kWill, kOptBinary}, {}, {}, false, false, false, false, 0},
        {"WONT BINARY: acknowledged once",
         {kIac, kWont, kOptBinary, kIac, kWont, kOptBinary},
         {},
         {kIac, kDont, kOptBinary},
         false,
         false,
         false,
         false,
         0},
        {"baud rate answered", baud_9600, {}, {}, false, false, false, false, 1u << kSetBaudRate},
        {"four settings answered amid data",
         Cat({{'x'},
              baud_9600,
              Sub({kOptComPort, 102, 8}),
              {'y'},
              Sub({kOptComPort, 103, 1}),
              Sub({kOptComPort, 104, 1})}),
         {'x', 'y'},
         {},
         false,
         false,
         false,
         false,
         0x1E},
        {"framing error reported",
         Cat({{'U'}, Sub({kOptComPort, 106, 0x08}), {'z'}}),
         {'U', 'z'},
         {},
         false,
         false,
         true,
         false,
         0},
        {"break, parity, overrun each an error",
         Sub({kOptComPort, 106, 0x16}),
         {},
         {},
         false,
         false,
         true,
         false,
         0},
        {"data ready and empty registers are no error",
         Sub({kOptComPort, 106, 0x61}),
         {},
         {},
         false,
         false,
         false,
         false,
         0},
        {"another option's subnegotiation ignored",
         Sub({24, 0, 'v', 't'}),
         {},
         {},
         false,
         false,
         false,
         false,
         0},
        {"the longest subnegotiation accepted",
         Cat({Sub(Bytes(kMaxSubnegotiation, 'a')), {'k'}}),
         {'k'},
         {},
         false,
         false,
         false,
         false,
         0},
        {"a longer one breaks the stream",
         Cat({{'k'}, Sub(Bytes(kMaxSubnegotiation + 1, 'a')), {'l'}}),
         {'k'},
         {},
         false,
         false,
         false,
         true,
         0},
        {"an endless one breaks it too",
         Cat({{kIac, kSb}, Bytes(100000, 0x55)}),
         {},
         {},
         false,
         false,
         false,
         true,
         0},
    };
    // Answer codes 101 to 104 answer settings 1 to 4 and set bits 1 to 4 of answered, so all four
    // together give 0x1E. Notification 106 with 0x08 alone or with 0x16 sets line_error, while
    // 0x61 does not. Once the stream is broken, later data such as the 'l' is dropped.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Decoded d = Decode(c.stream);
        EXPECT_EQ(d.data, c.data);
        EXPECT_EQ(d.reply, c.reply);
        EXPECT_EQ(d.decoder.com_port, c.com_port);
        EXPECT_EQ(d.decoder.refused, c.refused);
        EXPECT_EQ(d.decoder.line_error, c.line_error);
        EXPECT_EQ(d.decoder.broken, c.broken);
        EXPECT_EQ(d.decoder.answered, c.answered);
    }
}

// The gateway answers with the setting its line has; 0xFF inside a value comes doubled.
TEST(TelnetDecoder, AnswerValues) {
    // The first baud answer is 0x0001C200, which is 115200. In the third answer the doubled IAC
    // decodes to one 0xFF, so the value read is 0x00FF0102, and it replaces the first.
    const Decoded d = Decode(Cat({Sub({kOptComPort, 101, 0x00, 0x01, 0xC2, 0x00}), Sub({kOptComPort, 103, 2}),
                                  Sub({kOptComPort, 101, 0x00, kIac, kIac, 0x01, 0x02})}));
    // answer_value is indexed by the setting's code, the same code whose bit is set in answered.
    EXPECT_EQ(d.decoder.answer_value[kSetParity], 2u);
    EXPECT_EQ(d.decoder.answer_value[kSetBaudRate], 0x00FF0102u) << "the later answer stands";
}

TEST(TelnetEncoder, CommandsAndData) {
    // Binary mode and suppressed go-ahead are offered and requested both ways, but only WILL is
    // sent for the COM port option, which is why a DO from the gateway gets no reply in the table
    // above.
    EXPECT_EQ(Greeting(),
              (Bytes{kIac, kWill, kOptBinary, kIac, kDo, kOptBinary, kIac, kWill, kOptSuppressGoAhead, kIac,
                     kDo, kOptSuppressGoAhead, kIac, kWill, kOptComPort}));
    Bytes out;
    // The baud rate goes as four big-endian bytes (115200 is 0x0001C200). The setting code goes
    // out as 1, the mask command as 10, and kLineStateErrors as 0x1E.
    AppendComPortCommand(kSetBaudRate, {0x00, 0x01, 0xC2, 0x00}, out);
    AppendComPortCommand(kSetLineStateMask, {kLineStateErrors}, out);
    EXPECT_EQ(out, (Bytes{kIac, kSb, kOptComPort, 1, 0x00, 0x01, 0xC2, 0x00, kIac, kSe, kIac, kSb,
                          kOptComPort, 10, 0x1E, kIac, kSe}));
    out.clear();
    const std::uint8_t data[] = {'a', 0xFF, 0xFF, 'b'};
    // Each 0xFF in the data is doubled, so the two of them become four bytes on the wire.
    AppendData(data, sizeof data, out);
    EXPECT_EQ(out, (Bytes{'a', 0xFF, 0xFF, 0xFF, 0xFF, 'b'}));
}

} // namespace
