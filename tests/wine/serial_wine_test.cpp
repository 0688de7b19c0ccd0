// The Win32 serial port and the exchange engine under Wine, against the simulated instrument on a
// pseudo-terminal published as a COM port (with the test shim for modem lines preloaded).
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <algorithm>
#include <cstring>
#include <thread>

#include "protocol/parameter_map.h"
#include "protocol/device_ops.h"
#include "protocol/exchange.h"
#include "protocol/frame_codec.h"
#include "protocol/value_types.h"
#include "protocol/wire_constants.h"
#include "serial/com_ports.h"
#include "tests/support/wine_sim.h"

namespace {

using Clock = std::chrono::steady_clock;
using winsim::LogNumber;
using winsim::LogText;
using winsim::WineSim;

double MillisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::unique_ptr<Parameter> Named(const char* name, const char* type = "ASCI") {
    auto parameter = std::make_unique<Parameter>(name, 0);
    parameter->set_type_name(type);
    return parameter;
}

class WineSerial : public ::testing::Test {
protected:
    void Serve(const std::string& options = "") {
        device.port.Close();
        sim.reset();  // one simulator at a time
        sim = std::make_unique<WineSim>(options);
        ASSERT_TRUE(sim->ok()) << "simulator did not start on " << sim->com();
        std::snprintf(device.port.settings.port_name, sizeof device.port.settings.port_name, "%s", sim->com().c_str());
        device.port.link_mode = kLinkTulm;
    }
    void TearDown() override { device.port.Close(); }

    Device device;
    std::unique_ptr<WineSim> sim;
};

TEST_F(WineSerial, OpenCodesAndTheHandleKeptAfterAFailure) {
    Serve();
    Sio& port = device.port;
    struct Case {
        const char* what;
        int parity, data_bits, stop_bits;
        std::uint32_t baud;
        int expected;
    };
    const Case cases[] = {
        {"parity code 6", 6, 8, 1, 9600, -2}, {"data bits 9", 3, 9, 1, 9600, -3},
        {"stop bits 3", 3, 8, 3, 9600, -2},   {"baud 1000", 3, 8, 1, 1000, -2},
        {"baud 256000", 3, 8, 1, 256000, 0},  {"odd parity, two stop bits", 4, 8, 2, 19200, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        port.settings.ParityCode = c.parity;
        port.settings.data_bits = c.data_bits;
        port.settings.stop_bits = c.stop_bits;
        port.settings.baud_rate = c.baud;
        EXPECT_EQ(port.Open(), c.expected);  // a COM number above 9 opens through \\.\COMn
        EXPECT_TRUE(port.IsOpen());
        EXPECT_EQ(port.Close(), 0);
    }
    EXPECT_EQ(port.Close(), -2);
    EXPECT_EQ(port.Purge(), -2);
    std::snprintf(port.settings.port_name, sizeof port.settings.port_name, "COM251");
    port.settings.ParityCode = 6;
    EXPECT_EQ(port.Open(), -1);  // no such port: the open fails before any setting is looked at
    EXPECT_FALSE(port.IsOpen());
}

TEST_F(WineSerial, ReadsIdentityAndClosesThePortItOpened) {
    Serve();
    ParameterMap map;
    CreateIdentityParameters(map);
    Parameter* dev = nullptr;
    Parameter* ver = nullptr;
    ASSERT_TRUE(FindParameter(map, "dev", dev));
    ASSERT_TRUE(FindParameter(map, "ver", ver));
    EXPECT_EQ(read_parameter(*dev), kExchangeOk) << dev->error_text;
    EXPECT_EQ(dev->value_text, "QX470");
    EXPECT_EQ(read_parameter(*ver), kExchangeOk) << ver->error_text;
    EXPECT_EQ(ver->value_text, "1.15");
    EXPECT_FALSE(device.port.IsOpen());
}

TEST_F(WineSerial, SilenceMeansThreeIdenticalSendsFourHundredMillisecondsApart) {
    Serve("--mute");
    auto dev = Named("dev");
    const auto start = Clock::now();
    EXPECT_EQ(read_parameter(*dev), kExchangeFailed);
    EXPECT_GE(MillisecondsSince(start), 1150);
    EXPECT_EQ(dev->error_text, kTextTimeout);
    EXPECT_FALSE(device.port.IsOpen());
    const auto frames = sim->Entries("frame");
    ASSERT_EQ(frames.size(), 3u);
    for (int i = 1; i < 3; ++i) {
        EXPECT_EQ(LogText(frames[i], "raw"), LogText(frames[0], "raw"));
        const double gap = LogNumber(frames[i], "t") - LogNumber(frames[i - 1], "t");
        EXPECT_GE(gap, 0.39);
        EXPECT_LT(gap, 0.6);
    }
}

TEST_F(WineSerial, SlowButSteadyAnswerIsReadWhole) {
    Serve("--slow 120");
    auto dev = Named("dev");
    EXPECT_EQ(read_parameter(*dev), kExchangeOk) << dev->error_text;
    EXPECT_EQ(dev->value_text, "QX470");
    EXPECT_EQ(sim->Entries("frame").size(), 1u);
}

TEST_F(WineSerial, ErrorAnswersAndAnotherMaster) {
    struct Case {
        const char* options;
        int expected;
        const char* text;
    };
    const Case cases[] = {
        {"--error-code 0x33", kExchangeEditForbidden, "Редактирование параметра запрещено атрибутами доступа"},
        {"--error-code 0x10", kExchangeFailed, ""},
        {"--foreign-hash", kExchangeFailed, kTextOtherMaster},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        Serve(c.options);
        auto ver = Named("ver");
        ver->value_text = "old";
        EXPECT_EQ(read_parameter(*ver), c.expected);
        EXPECT_EQ(ver->error_text, c.text);
        EXPECT_EQ(ver->value_text, "old");
    }
}

TEST_F(WineSerial, ApplyIsSentOnceAndLoaderModeSendsNothing) {
    Serve("--mute");
    auto aply = Named("APLY", "uint");
    aply->value_text = "1";
    EXPECT_EQ(write_parameter(*aply), kExchangeOk);
    device.port.link_mode = kLinkLoader;
    auto dev = Named("dev");
    EXPECT_EQ(read_parameter(*dev), kExchangeOk);
    EXPECT_FALSE(device.port.IsOpen());
    Sleep(100);
    EXPECT_EQ(sim->Entries("frame").size(), 1u);
}

TEST_F(WineSerial, WakeProbesOfEveryMode) {
    struct Case {
        const char* protocol;
        std::uint8_t mode;
    };
    for (const Case& c : {Case{"modbus-rtu", kLinkModbusRtu}, Case{"modbus-ascii", kLinkModbusAscii},
                          Case{"dcon", kLinkDcon}}) {
        SCOPED_TRACE(c.protocol);
        Serve(std::string("--protocol ") + c.protocol);
        device.port.link_mode = c.mode;
        auto dev = Named("dev");
        EXPECT_EQ(exchange_parameter(device, *dev, 1), kExchangeOk);
        device.port.link_mode = kLinkTulm;
        EXPECT_EQ(exchange_parameter(device, *dev, 1), kExchangeOk) << dev->error_text;
        EXPECT_EQ(dev->value_text, "QX470");
        device.port.Close();
    }
}

TEST_F(WineSerial, LoaderQueryIsAnsweredWithU) {
    Serve("--start-in-loader");
    const std::string query = winsim::ReadUnixFile(std::string(ZORVANE_NATIVE_DIR) + "/package/loader_query.bin");
    ASSERT_FALSE(query.empty());
    // The loader listens with the package's link settings; the simulator logs the settings it sees.
    const auto start = sim->Entries("start");
    ASSERT_EQ(start.size(), 1u);
    const std::string loader = start[0].substr(start[0].find("\"loader_link\""));
    device.port.settings.baud_rate = static_cast<std::uint32_t>(LogNumber(loader, "baud"));
    device.port.settings.stop_bits = static_cast<int>(LogNumber(loader, "stop"));
    if (LogText(loader, "parity") == "odd") device.port.settings.ParityCode = 4;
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

TEST_F(WineSerial, SemiAutomaticConverterRaisesRtsAroundTheRequest) {
    const char* dir = std::getenv("ZORVANE_SHIM_DIR");
    ASSERT_NE(dir, nullptr) << "the pseudo-terminal shim is not preloaded";
    Serve();
    const std::string log = std::string(dir) + "/pts-" + sim->tty().substr(9) + ".log";
    DeleteFileW(winsim::DosPath(log).c_str());
    device.port.settings.ConverterMode = kConverterSemiAutomatic;
    ASSERT_EQ(device.port.Open(), 0);
    auto dev = Named("dev");
    EXPECT_EQ(read_parameter(*dev), kExchangeOk) << dev->error_text;
    device.port.Close();

    // Lines "SECONDS rts 0|1" and "SECONDS write N", in order. Open itself raises and lowers RTS
    // once (the line settings enable it, then the line is left in receive direction).
    struct Event {
        double t;
        bool write;
        int value;
    };
    std::vector<Event> events;
    for (const std::string& line : winsim::Lines(winsim::ReadUnixFile(log))) {
        double t = 0;
        char what[16] = {};
        int value = 0;
        if (std::sscanf(line.c_str(), "%lf %15s %d", &t, what, &value) == 3)
            events.push_back({t, std::strcmp(what, "write") == 0, value});
    }
    std::size_t first = events.size(), last = 0;
    int bytes = 0;
    for (std::size_t i = 0; i < events.size(); ++i)
        if (events[i].write) {
            first = std::min(first, i);
            last = i;
            bytes += events[i].value;
        }
    EXPECT_EQ(bytes, 14);  // "#HGHGTMOHPGMO" and a carriage return, one write per byte
    ASSERT_GT(first, 0u);
    ASSERT_LT(last + 1, events.size());
    const Event& raise = events[first - 1];
    const Event& fall = events[last + 1];
    EXPECT_FALSE(raise.write);
    EXPECT_EQ(raise.value, 1);  // RTS up before the first byte
    for (std::size_t i = first; i <= last; ++i) EXPECT_TRUE(events[i].write) << "RTS changed within the request";
    EXPECT_FALSE(fall.write);
    EXPECT_EQ(fall.value, 0);  // and down only after the last one
    // After the last byte: its pause of one character time (11/9600 s) before RTS falls.
    EXPECT_GE(fall.t - events[last].t, 0.0011);
}

TEST_F(WineSerial, StopEventEndsAWaitingTransfer) {
    Serve("--mute");
    ASSERT_EQ(device.port.Open(), 0);
    device.port.wait_timeout_ms = 5000;
    std::thread stopper([&] {
        Sleep(150);
        device.port.SignalStop();
    });
    std::uint8_t answer[64];
    unsigned count = 37;
    const auto start = Clock::now();
    EXPECT_EQ(device.port.Transfer(reinterpret_cast<const std::uint8_t*>("#X\r"), 3, answer, count),
              kTransferStopped);
    EXPECT_LT(MillisecondsSince(start), 3000);
    stopper.join();
    device.port.ResetStop();
}

TEST_F(WineSerial, BreakOnTheLineEndsTheTransferWithThree) {
    const char* dir = std::getenv("ZORVANE_SHIM_DIR");
    ASSERT_NE(dir, nullptr) << "the pseudo-terminal shim is not preloaded";
    Serve("--mute");
    // The shim reports the size of this file as the line's break count.
    const std::string breaks = std::string(dir) + "/pts-" + sim->tty().substr(9) + ".breaks";
    DeleteFileW(winsim::DosPath(breaks).c_str());
    ASSERT_EQ(device.port.Open(), 0);
    device.port.wait_timeout_ms = 3000;
    std::thread line([&] {
        Sleep(150);
        HANDLE h = CreateFileW(winsim::DosPath(breaks).c_str(), FILE_APPEND_DATA, 0, nullptr, OPEN_ALWAYS, 0, nullptr);
        DWORD written = 0;
        WriteFile(h, "B", 1, &written, nullptr);
        CloseHandle(h);
    });
    std::uint8_t answer[64];
    unsigned count = 37;
    const auto start = Clock::now();
    EXPECT_EQ(device.port.Transfer(reinterpret_cast<const std::uint8_t*>("#X\r"), 3, answer, count),
              kTransferLineError);
    EXPECT_LT(MillisecondsSince(start), 2000);
    line.join();
    DeleteFileW(winsim::DosPath(breaks).c_str());
}

TEST(WinePause, ExactSleepLastsItsTimeWhetherBusyWaitedOrTimed) {
    // Up to 1 ms the whole time is busy-waited; above it a waitable timer takes the bulk, its due
    // time counted in 100 ns units.
    for (const double ms : {0.5, 1.0, 3.0, 46.0}) {
        const auto start = Clock::now();
        Sio::SleepExactly(ms);
        const double took = MillisecondsSince(start);
        EXPECT_GE(took, ms) << ms;
        EXPECT_LT(took, 5.0 * ms + 50.0) << ms;  // a sleep ten times too long shows here
    }
}

TEST(WineComPorts, RegistryOrderIsKeptAndAnOverlongNameEndsTheList) {
    // The machine's HKLM is replaced for this process by a key of the test's own.
    HKEY root;
    const std::wstring base = L"Software\\ZorvaneSerialTest\\" + std::to_wstring(GetCurrentProcessId());
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, base.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &root, nullptr),
              ERROR_SUCCESS);
    std::string list = "X:";
    ASSERT_EQ(RegOverridePredefKey(HKEY_LOCAL_MACHINE, root), ERROR_SUCCESS);
    EnumerateComPorts(list);  // no SERIALCOMM key: nothing appended
    EXPECT_EQ(list, "X:");

    HKEY serialcomm;
    ASSERT_EQ(RegCreateKeyExW(root, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &serialcomm, nullptr),
              ERROR_SUCCESS);
    EnumerateComPorts(list);  // the key without values
    EXPECT_EQ(list, "X:");
    const auto set = [&](const wchar_t* name, const std::wstring& data) {
        RegSetValueExW(serialcomm, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                       static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
    };
    set(L"\\Device\\Serial0", L"COM10");
    set(L"\\Device\\Serial1", L"COM1");
    set(L"\\Device\\Serial1", L"COM1");
    set(L"\\Device\\Serial2", std::wstring(200, L'C'));  // 402 bytes: more than the buffer holds
    set(L"\\Device\\Serial3", L"COM3");
    list.clear();
    EnumerateComPorts(list);
    EXPECT_EQ(list, "COM10:COM1:");
    RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
    RegCloseKey(serialcomm);
    RegCloseKey(root);
    RegDeleteTreeW(HKEY_CURRENT_USER, base.c_str());
}

TEST(WineComPorts, ThePrefixPublishesItsPorts) {
    std::string list;
    EnumerateComPorts(list);
    EXPECT_NE(list.find("COM1:"), std::string::npos) << list;  // a fresh prefix has \Device\Serial0
    EXPECT_EQ(list.back(), ':');
}

}  // namespace
