// What every serial port backend owes the exchange, checked against the simulated instrument on a
// real line: the POSIX port on a pseudo-terminal, and the Win32 port under Wine on the same
// pseudo-terminal published as a COM port. Both run with the pseudo-terminal shim preloaded, which
// gives the line modem lines and logs every RTS change and write. The backend's line comes from
// tests/support/simulated_line.h; cases that only one backend can show stay in that backend's tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "protocol/device_ops.h"
#include "protocol/exchange.h"
#include "protocol/frame_codec.h"
#include "protocol/parameter_map.h"
#include "protocol/value_types.h"
#include "protocol/wire_constants.h"
#include "serial/sio.h"
#include "tests/support/simulated_line.h"
#include "tests/support/wire_log.h"

namespace {

using Clock = std::chrono::steady_clock;
using wire_log::LogNumber;
using wire_log::LogText;

double MillisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::unique_ptr<Parameter> Named(const char* name, const char* type = "ASCI") {
    auto parameter = std::make_unique<Parameter>(name, 0);
    parameter->set_type_name(type);
    return parameter;
}

// A read of "dev" at address 16, as the exchange frames it.
const std::string kReadDev = build_request_frame(16, 8, true, hash_name("dev"), {});

class SerialContract : public ::testing::Test {
  protected:
    // The simulator with `options` on a line of its own; one at a time.
    void Serve(const std::string& options = "") {
        device.port.Close();
        line.reset();
        line = ServeSimulatedLine(options);
        ASSERT_TRUE(line->ok()) << "qx470-sim " << options << " did not serve its line";
        std::snprintf(device.port.settings.port_name, sizeof device.port.settings.port_name, "%s",
                      line->port().c_str());
        device.port.link_mode = kLinkTulm;
    }
    void TearDown() override { device.port.Close(); }

    // One transfer of `request` on the open port; `answer` and `count` hold what came back.
    int Transfer(const std::string& request, unsigned maximum = 37) {
        std::memset(answer, 'x', sizeof answer);
        count = maximum;
        return device.port.Transfer(reinterpret_cast<const std::uint8_t*>(request.data()),
                                    static_cast<unsigned>(request.size()), answer, count);
    }

    std::unique_ptr<SimulatedLine> line;
    Device device;
    std::uint8_t answer[64] = {};
    unsigned count = 0;
};

TEST_F(SerialContract, OpenChecksSettingsInOrderAndKeepsTheHandleOnFailure) {
    Serve();
    Sio& port = device.port;
    struct Case {
        const char* what;
        int parity, data_bits, stop_bits;
        std::uint32_t baud;
        int expected;
    };
    const Case cases[] = {
        {"parity code 6", 6, 8, 1, 9600, -2},
        {"data bits 9", 3, 9, 1, 9600, -3},
        {"stop bits 3", 3, 8, 3, 9600, -2},
        {"baud 1000", 3, 8, 1, 1000, -2},
        {"data bits are checked before stop bits", 3, 4, 3, 9600, -3},
        {"parity is checked before data bits", 7, 9, 1, 9600, -2},
        {"odd parity", 4, 8, 1, 9600, 0},
        {"odd parity, two stop bits", 4, 8, 2, 19200, 0},
        {"baud 256000, two stop bits", 3, 8, 2, 256000, 0},
        {"baud 14400", 0, 8, 1, 14400, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        port.settings.ParityCode = c.parity;
        port.settings.data_bits = c.data_bits;
        port.settings.stop_bits = c.stop_bits;
        port.settings.baud_rate = c.baud;
        EXPECT_EQ(port.Open(), c.expected); // a COM number above 9 opens through \\.\COMn
        EXPECT_TRUE(port.IsOpen());         // left open until the caller's next Close
        EXPECT_EQ(port.Close(), 0);
        EXPECT_FALSE(port.IsOpen());
    }
}

TEST_F(SerialContract, ClosedPortRefusesCloseAndPurgeAndTransfersNothing) {
    Serve();
    EXPECT_EQ(device.port.Close(), -2);
    EXPECT_EQ(device.port.Purge(), -2);
    EXPECT_EQ(Transfer(kReadDev), kTransferStopped);
    EXPECT_EQ(count, 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(line->Entries("frame").empty());
}

TEST_F(SerialContract, MissingPortGivesMinusOneBeforeAnySettingIsChecked) {
    Sio& port = device.port;
    std::snprintf(port.settings.port_name, sizeof port.settings.port_name, "%s", MissingPortName().c_str());
    port.settings.ParityCode = 6;
    EXPECT_EQ(port.Open(), -1);
    EXPECT_FALSE(port.IsOpen());
    EXPECT_EQ(port.Close(), -2);
}

// A port name is copied into the device path with its bound: names up to the longest a system
// lists, just past it, and as long as the settings hold are refused as missing, never overrun.
TEST_F(SerialContract, LongPortNamesAreRefusedAsMissing) {
    Sio& port = device.port;
    for (std::size_t length : {31u, 35u, 36u, 37u, 271u}) {
        SCOPED_TRACE(length);
        const std::string name = "ZX" + std::string(length - 2, '9');
        std::snprintf(port.settings.port_name, sizeof port.settings.port_name, "%s", name.c_str());
        ASSERT_EQ(std::strlen(port.settings.port_name), length);
        EXPECT_EQ(port.Open(), -1);
        EXPECT_TRUE(port.missing);
        EXPECT_FALSE(port.IsOpen());
    }
    port.settings.port_name[0] = '\0';
    EXPECT_EQ(port.Open(), -1);
    EXPECT_FALSE(port.IsOpen());
}

TEST_F(SerialContract, ReadsIdentityAndClosesThePortItOpened) {
    Serve();
    ParameterMap map;
    CreateIdentityParameters(map);
    Parameter* dev = nullptr;
    Parameter* ver = nullptr;
    ASSERT_TRUE(FindParameter(map, "dev", dev));
    ASSERT_TRUE(FindParameter(map, "VER", ver));
    EXPECT_EQ(CurrentDevice, &device);
    ASSERT_FALSE(device.port.IsOpen());
    EXPECT_EQ(read_parameter(*dev), kExchangeOk) << dev->error_text;
    EXPECT_EQ(dev->value_text, "QX470");
    EXPECT_TRUE(dev->error_text.empty());
    EXPECT_FALSE(device.port.IsOpen());
    EXPECT_EQ(read_parameter(*ver), kExchangeOk) << ver->error_text;
    EXPECT_EQ(ver->value_text, "1.15");
    EXPECT_FALSE(device.port.IsOpen());
    // An open port is used as it is and left open.
    ASSERT_EQ(device.port.Open(), 0);
    EXPECT_EQ(read_parameter(*dev), kExchangeOk);
    EXPECT_TRUE(device.port.IsOpen());
}

TEST_F(SerialContract, SilenceMeansThreeIdenticalSendsFourHundredMillisecondsApart) {
    Serve("--mute");
    auto dev = Named("dev");
    dev->value_text = "before";
    const auto start = Clock::now();
    EXPECT_EQ(exchange_parameter(device, *dev, 1), kExchangeFailed);
    const double elapsed = MillisecondsSince(start);
    EXPECT_EQ(dev->error_text, kTextTimeout);
    EXPECT_EQ(dev->value_text, "before"); // a failed exchange leaves the value
    EXPECT_FALSE(device.port.IsOpen());   // closed again, also after a failure
    EXPECT_GE(elapsed, 1150);

    const auto frames = line->Entries("frame");
    ASSERT_EQ(frames.size(), 3u);
    // The simulator stamps a frame when it has read it, which a loaded machine delays by some tens
    // of milliseconds for one frame and not the next: a copy sent after 400 ms of silence shows a
    // gap of 350 ms at the least, and a copy sent on a shorter wait (300 ms) still fails.
    for (int i = 1; i < 3; ++i) {
        EXPECT_EQ(LogText(frames[i], "raw"), LogText(frames[0], "raw"));
        const double gap = LogNumber(frames[i], "t") - LogNumber(frames[i - 1], "t");
        EXPECT_GE(gap, 0.35);
        EXPECT_LT(gap, 0.6);
    }
}

TEST_F(SerialContract, SlowButSteadyAnswerIsReadWhole) {
    Serve("--slow 120"); // the 18 characters of the answer take over two seconds
    auto dev = Named("dev");
    EXPECT_EQ(exchange_parameter(device, *dev, 1), kExchangeOk) << dev->error_text;
    EXPECT_EQ(dev->value_text, "QX470");
    EXPECT_EQ(line->Entries("frame").size(), 1u);
}

TEST_F(SerialContract, FailuresGiveTheirCodesAndTexts) {
    struct Case {
        const char* options;
        int expected;
        std::string text;
    };
    const Case cases[] = {
        {"--error-code 0x33", kExchangeEditForbidden,
         "Редактирование параметра запрещено атрибутами доступа"},
        {"--error-code 0x10", kExchangeFailed, ""},
        {"--foreign-hash", kExchangeFailed,
         "Пришла посылка с кодом команды, отличным от посланной и от n.Err.\nВозможно в сети RS-485 "
         "присутствует прибор со включенной функцией \"Мастер\""},
        {"--bad-checksum", kExchangeFailed, "Ошибка в контрольной сумме ответа"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        Serve(c.options);
        for (int flag : {1, 0}) {
            auto ver = Named("ver");
            ver->value_text = "old";
            ver->error_text = "stale";
            EXPECT_EQ(exchange_parameter(device, *ver, flag), c.expected);
            EXPECT_EQ(ver->error_text, c.text);
            EXPECT_EQ(ver->value_text, "old");
        }
        EXPECT_EQ(line->Entries("frame").size(), 2u); // one send each: an answer is final
    }
}

TEST_F(SerialContract, ApplyIsSentOnceAndNeedsNoAnswer) {
    Serve("--mute");
    auto aply = Named("APLY", "uint");
    aply->value_text = "1";
    EXPECT_EQ(write_parameter(*aply), kExchangeOk);
    EXPECT_EQ(aply->value_text, ""); // an answer without data decodes to the empty text
    EXPECT_FALSE(device.port.IsOpen());
    EXPECT_EQ(line->Entries("frame").size(), 1u);
}

TEST_F(SerialContract, LoaderModeSendsNothing) {
    Serve();
    device.port.link_mode = kLinkLoader;
    auto dev = Named("dev");
    EXPECT_EQ(exchange_parameter(device, *dev, 1), kExchangeOk);
    EXPECT_EQ(dev->value_text, kNoData);
    EXPECT_FALSE(device.port.IsOpen());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(line->Entries("frame").empty());
    EXPECT_TRUE(line->Entries("ignored").empty());
}

TEST_F(SerialContract, EveryWakeModeReachesAnInstrumentOfItsProtocol) {
    struct Case {
        const char* protocol;
        std::uint8_t mode;
    };
    for (const Case& c : {Case{"modbus-rtu", kLinkModbusRtu}, Case{"modbus-ascii", kLinkModbusAscii},
                          Case{"dcon", kLinkDcon}}) {
        SCOPED_TRACE(c.protocol);
        Serve(std::string("--protocol ") + c.protocol);
        auto dev = Named("dev");
        // Silent to TULM first, as the settings page finds it.
        EXPECT_EQ(read_parameter(*dev), kExchangeFailed);
        EXPECT_EQ(dev->error_text, kTextTimeout);
        device.port.link_mode = c.mode;
        dev->error_text = "stale";
        EXPECT_EQ(exchange_parameter(device, *dev, 1), kExchangeOk);
        EXPECT_TRUE(dev->error_text.empty());
        EXPECT_TRUE(device.port.IsOpen()); // a wake probe leaves the port open
        EXPECT_EQ(line->Entries("wake").size(), 1u);
        // Woken: it answers the TULM protocol again.
        device.port.link_mode = kLinkTulm;
        EXPECT_EQ(read_parameter(*dev), kExchangeOk) << dev->error_text;
        EXPECT_EQ(dev->value_text, "QX470");
        device.port.Close();
    }
}

TEST_F(SerialContract, LoaderQueryIsAnsweredWithU) {
    Serve("--start-in-loader");
    const std::string query = ReadHostFile(std::string(ZORVANE_NATIVE_DIR) + "/package/loader_query.bin");
    ASSERT_FALSE(query.empty());
    // The loader listens with the package's link settings; the simulator logs the settings it sees.
    const auto start = line->Entries("start");
    ASSERT_EQ(start.size(), 1u);
    const std::string loader = start[0].substr(start[0].find("\"loader_link\""));
    device.port.settings.baud_rate = static_cast<std::uint32_t>(LogNumber(loader, "baud"));
    device.port.settings.stop_bits = static_cast<int>(LogNumber(loader, "stop"));
    if (LogText(loader, "parity") == "odd")
        device.port.settings.ParityCode = 4;
    ASSERT_EQ(device.port.Open(), 0);
    std::uint8_t reply[37];
    unsigned length = 0;
    std::string text;
    EXPECT_EQ(send_raw_packet(device, reinterpret_cast<const std::uint8_t*>(query.data()),
                              static_cast<std::uint16_t>(query.size()), reply, length, text),
              kPacketReply);
    EXPECT_EQ(length, 1u);
    EXPECT_EQ(reply[0], 'U');
    EXPECT_EQ(device.port.link_mode.load(), kLinkLoader);
}

TEST_F(SerialContract, StopEventEndsATransferAtOnceAndStaysUntilReset) {
    Serve();
    ASSERT_EQ(device.port.Open(), 0);
    device.port.wait_timeout_ms = 5000;
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        device.port.SignalStop();
    });
    const auto start = Clock::now();
    EXPECT_EQ(Transfer("Q\r"), kTransferStopped); // nothing the instrument answers
    EXPECT_LT(MillisecondsSince(start), 2000);
    stopper.join();
    // Manual reset: it stays signalled until reset.
    EXPECT_EQ(Transfer(kReadDev), kTransferStopped);
    device.port.ResetStop();
    device.port.wait_timeout_ms = 400;
    EXPECT_EQ(Transfer(kReadDev), kTransferDone);
    ASSERT_GT(count, 1u);
    EXPECT_EQ(answer[0], '#');
    EXPECT_EQ(answer[count - 1], '\r');
}

TEST_F(SerialContract, SemiAutomaticConverterHoldsRtsFromFirstByteToLastPause) {
    const char* dir = std::getenv("ZORVANE_SHIM_DIR");
    ASSERT_NE(dir, nullptr) << "the pseudo-terminal shim is not preloaded";
    Serve("--baud 2400");
    const std::string log = std::string(dir) + "/pts-" + line->tty().substr(9) + ".log";
    RemoveHostFile(log);
    device.port.settings.ConverterMode = kConverterSemiAutomatic;
    device.port.settings.baud_rate = 2400; // one character 11/2.4 = 4.58 ms
    ASSERT_EQ(device.port.Open(), 0);

    // Lines "SECONDS rts 0|1" and "SECONDS write N", in order.
    struct Event {
        double t;
        std::string what;
        int value;
    };
    const auto events = [&] {
        std::vector<Event> all;
        std::istringstream in(ReadHostFile(log));
        for (Event e; in >> e.t >> e.what >> e.value;)
            all.push_back(e);
        return all;
    };
    // Opening raises and lowers RTS once (the line settings enable it, then the line is left in
    // receive direction); what the request does comes after.
    const std::size_t after_open = events().size();
    device.port.wait_timeout_ms = 400;
    ASSERT_EQ(Transfer(kReadDev), kTransferDone);
    const std::vector<Event> all = events();
    ASSERT_GE(all.size(), after_open);
    const std::vector<Event> request(all.begin() + static_cast<long>(after_open), all.end());
    ASSERT_EQ(kReadDev.size(), 14u);
    ASSERT_EQ(request.size(), 16u); // RTS up, fourteen writes of one byte, RTS down
    EXPECT_EQ(request.front().what, "rts");
    EXPECT_EQ(request.front().value, 1);
    for (std::size_t i = 1; i <= 14; ++i) {
        EXPECT_EQ(request[i].what, "write");
        EXPECT_EQ(request[i].value, 1);
        // Each byte is followed by a pause of one character time.
        if (i > 1) {
            EXPECT_GE(request[i].t - request[i - 1].t, 0.00458) << i;
        }
    }
    EXPECT_EQ(request.back().what, "rts");
    EXPECT_EQ(request.back().value, 0);
    EXPECT_GE(request.back().t - request[14].t, 0.00458);
}

TEST(SerialPause, BusyWaitLastsAtLeastTheTime) {
    const auto start = Clock::now();
    EXPECT_TRUE(Sio::PauseCharTimes(3.0f));
    EXPECT_GE(MillisecondsSince(start), 3.0);
}

TEST(SerialPause, ExactSleepLastsItsTimeWhetherBusyWaitedOrSlept) {
    // Short times are busy-waited whole and longer ones mostly slept: the POSIX port sleeps from
    // 0.2 ms on, the Win32 port from 1 ms on a waitable timer whose due time counts 100 ns units.
    // The times fall on both sides of either threshold.
    for (const double ms : {0.05, 0.3, 0.5, 1.0, 3.0, 7.0, 46.0}) {
        const auto start = Clock::now();
        Sio::SleepExactly(ms);
        const double took = MillisecondsSince(start);
        EXPECT_GE(took, ms) << ms;
        EXPECT_LT(took, 5.0 * ms + 50.0) << ms; // a sleep ten times too long shows here
    }
}

} // namespace
