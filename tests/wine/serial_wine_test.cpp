// What only the Win32 serial port shows under Wine: a break that the driver reports as an event
// while the line stays silent, and the port list from the registry. The cases both backends share
// are in tests/contract/serial_contract_test.cpp.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <thread>

#include "protocol/exchange.h"
#include "serial/com_ports.h"
#include "tests/support/wine_sim.h"

namespace {

using Clock = std::chrono::steady_clock;
using winsim::WineSim;

double MillisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

class WineSerial : public ::testing::Test {
  protected:
    void Serve(const std::string& options = "") {
        device.port.Close();
        sim.reset(); // one simulator at a time
        sim = std::make_unique<WineSim>(options);
        ASSERT_TRUE(sim->ok()) << "simulator did not start on " << sim->com();
        std::snprintf(device.port.settings.port_name, sizeof device.port.settings.port_name, "%s",
                      sim->com().c_str());
        device.port.link_mode = kLinkTulm;
    }
    void TearDown() override { device.port.Close(); }

    Device device;
    std::unique_ptr<WineSim> sim;
};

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
        HANDLE h = CreateFileW(winsim::DosPath(breaks).c_str(), FILE_APPEND_DATA, 0, nullptr, OPEN_ALWAYS, 0,
                               nullptr);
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

TEST(WineComPorts, RegistryOrderIsKeptAndAnOverlongNameEndsTheList) {
    // The machine's HKLM is replaced for this process by a key of the test's own.
    HKEY root;
    const std::wstring base = L"Software\\ZorvaneSerialTest\\" + std::to_wstring(GetCurrentProcessId());
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, base.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &root,
                              nullptr),
              ERROR_SUCCESS);
    std::string list = "X:";
    ASSERT_EQ(RegOverridePredefKey(HKEY_LOCAL_MACHINE, root), ERROR_SUCCESS);
    EnumerateComPorts(list); // no SERIALCOMM key: nothing appended
    EXPECT_EQ(list, "X:");

    HKEY serialcomm;
    ASSERT_EQ(RegCreateKeyExW(root, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &serialcomm, nullptr),
              ERROR_SUCCESS);
    EnumerateComPorts(list); // the key without values
    EXPECT_EQ(list, "X:");
    const auto set = [&](const wchar_t* name, const std::wstring& data) {
        RegSetValueExW(serialcomm, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                       static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
    };
    set(L"\\Device\\Serial0", L"COM10");
    set(L"\\Device\\Serial1", L"COM1");
    set(L"\\Device\\Serial1", L"COM1");
    set(L"\\Device\\Serial2", std::wstring(200, L'C')); // 402 bytes: more than the buffer holds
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
    EXPECT_NE(list.find("COM1:"), std::string::npos) << list; // a fresh prefix has \Device\Serial0
    EXPECT_EQ(list.back(), ':');
}

} // namespace
