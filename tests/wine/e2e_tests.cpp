// Whole passes through zorvane.exe under Wine, each from the first page, against the simulated QX470
// on a COM port that the computer's port list publishes: the scenarios a service engineer meets,
// a table of faults each ending on its page and text, repeated cancels and repeated uploads.
#include "tests/wine/e2e_support.h"
#include "tools/driver/table_driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

namespace {

using namespace e2e;
using zdriver::Button;

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The simulator's verdict on the last upload, once it has been stopped.
bool Verified(winsim::WineSim& sim) {
    sim.Stop();
    return Contains(sim.StatusLine(), "verified=yes version=1.16");
}

// Records the boot loader was sent again after it had taken them (their "U" came too late).
std::size_t Resends(const winsim::WineSim& sim) {
    std::size_t n = 0;
    for (const std::string& entry : sim.Entries("packet"))
        n += wire_log::TakenBefore(entry);
    return n;
}

// How many images the simulated boot loader has verified so far.
std::size_t Verifications(const winsim::WineSim& sim) {
    std::size_t n = 0;
    for (const std::string& entry : sim.Entries("verify"))
        n += Contains(entry, "\"ok\":true");
    return n;
}

class EndToEnd : public ::testing::Test {
  protected:
    // Begin-download page -> Next -> the loading page -> the end page.
    // On failure the boot loader's refusals and state changes tell why.
    void LoadFromBeginDown(const Wizard& w, const winsim::WineSim& sim, int timeout_ms = kUploadMs) {
        ASSERT_TRUE(w.On(kBeginDown)) << w.Where();
        ASSERT_TRUE(w.Next());
        ASSERT_TRUE(w.OnWith(kEndLoading, kLoaded, timeout_ms)) << w.Where() << "\n" << LoaderTrouble(sim);
    }

    // Begin-download page -> Next -> the loading page, until the progress bar reaches `position`.
    void UploadUntil(const Wizard& w, int position, int timeout_ms = kPageMs) {
        ASSERT_TRUE(w.On(kBeginDown)) << w.Where();
        ASSERT_TRUE(w.Next());
        ASSERT_TRUE(zdriver::WaitUntil([&] { return w.Progress() >= position; }, timeout_ms)) << w.Where();
    }

    static std::string LoaderTrouble(const winsim::WineSim& sim) {
        std::string trouble;
        for (const std::string& entry : sim.Entries("packet"))
            if (winsim::LogText(entry, "answer") != "U")
                trouble += entry + "\n";
        for (const std::string& entry : sim.Entries("state"))
            trouble += entry + "\n";
        if (trouble.size() > 4000)
            trouble = trouble.substr(trouble.size() - 4000);
        return trouble + "the wire log's last entries:\n" + sim.Tail(12);
    }

    // From an outcome page, "Повторить" and on to Next on the settings page.
    void Repeat(const Wizard& w) {
        ASSERT_TRUE(w.Next()) << w.Where(); // labelled "Повторить"
        ASSERT_TRUE(w.On(kConnection)) << w.Where();
        ASSERT_TRUE(w.Next());
        ASSERT_TRUE(w.On(kSettings)) << w.Where();
        ASSERT_TRUE(w.Next());
    }

    // An instrument left in its boot loader answers no TULM read: the no-connection page, then
    // "Вперед" reaches the boot loader, which is ready.
    void ThroughBootLoader(const Wizard& w) {
        ASSERT_TRUE(w.OnWith(kNoCarrier, kText141, kPageMs, kNoCarrierIndex)) << w.Where();
        ASSERT_TRUE(w.Next());
        ASSERT_TRUE(w.On(kBeginDown)) << w.Where();
    }
};

// The happy path, "ver" reading the new version afterwards, and a second instrument.
TEST_F(EndToEnd, LoadsAnInstrumentThenAnother) {
    const int com = 180;
    PortList ports({"COM180"});
    ASSERT_TRUE(ports.ok());
    auto first = std::make_unique<winsim::WineSim>("", std::string(ZORVANE_NATIVE_DIR) + "/qx470-sim", com);
    ASSERT_TRUE(first->ok());
    Wizard w;
    ASSERT_TRUE(w.Start());
    ASSERT_TRUE(w.PassToSettingsNext()) << w.Where();
    // The page's text comes by a posted message after its title.
    ASSERT_TRUE(w.OnWith(kBeginDown, "Версия прошивки прибора: 1.15.")) << w.Where();
    const std::string versions = w.Text();
    EXPECT_TRUE(Contains(versions, "Версия загружаемой прошивки: 1.16.")) << versions;
    ASSERT_NO_FATAL_FAILURE(LoadFromBeginDown(w, *first));
    EXPECT_EQ(zdriver::GetButton(w.sheet(), Button::Next).label, "Повторить");
    EXPECT_EQ(Verifications(*first), 1u);

    // The same instrument again: its "ver" now reads the loaded version.
    ASSERT_NO_FATAL_FAILURE(Repeat(w));
    EXPECT_TRUE(w.OnWith(kBeginDown, "Версия прошивки прибора: 1.16.")) << w.Where();
    ASSERT_NO_FATAL_FAILURE(LoadFromBeginDown(w, *first));
    EXPECT_TRUE(Verified(*first)) << first->StatusLine();
    first.reset();

    // A second instrument on the same port.
    ASSERT_TRUE(w.Next()); // "Повторить"
    ASSERT_TRUE(w.On(kConnection));
    winsim::WineSim second("", std::string(ZORVANE_NATIVE_DIR) + "/qx470-sim", com);
    ASSERT_TRUE(second.ok());
    ASSERT_TRUE(w.Next());
    ASSERT_TRUE(w.On(kSettings));
    ASSERT_TRUE(w.Next());
    EXPECT_TRUE(w.OnWith(kBeginDown, "Версия прошивки прибора: 1.15.")) << w.Where();
    ASSERT_NO_FATAL_FAILURE(LoadFromBeginDown(w, second));
    EXPECT_TRUE(Verified(second)) << second.StatusLine();
}

// An instrument whose firmware is broken answers only its boot loader.
TEST_F(EndToEnd, SilentInstrumentIsLoadedThroughItsBootLoader) {
    Instrument device("--mute --start-in-loader");
    ASSERT_TRUE(device.ok());
    Wizard w;
    ASSERT_TRUE(w.Start());
    ASSERT_TRUE(w.PassToSettingsNext()) << w.Where();
    ASSERT_NO_FATAL_FAILURE(ThroughBootLoader(w));
    // "ver" was never read from this instrument: its value is still "no data".
    EXPECT_TRUE(w.OnWith(kBeginDown, "Версия прошивки прибора: Нет данных.")) << w.Where();
    ASSERT_NO_FATAL_FAILURE(LoadFromBeginDown(w, device.sim));
    EXPECT_TRUE(Verified(device.sim)) << device.sim.StatusLine();
    // The query went to the loader at its own link settings.
    EXPECT_FALSE(device.sim.Entries("packet").empty());
}

TEST_F(EndToEnd, ModbusAsciiInstrumentIsWokenAndLoaded) {
    Instrument device("--protocol modbus-ascii");
    ASSERT_TRUE(device.ok());
    Wizard w;
    ASSERT_TRUE(w.Start());
    ASSERT_TRUE(w.PassToSettingsNext()) << w.Where();
    ASSERT_NO_FATAL_FAILURE(LoadFromBeginDown(w, device.sim));
    EXPECT_TRUE(Verified(device.sim)) << device.sim.StatusLine();
    bool woken = false;
    for (const std::string& entry : device.sim.Entries("wake"))
        woken = woken || Contains(entry, "switching to TULM");
    EXPECT_TRUE(woken) << "the Modbus ASCII wake frame switched it to TULM";
}

TEST_F(EndToEnd, CancelDuringTheUploadThenANewPassLoadsFromTheFirstRecord) {
    Instrument device("--flash-ms 2");
    ASSERT_TRUE(device.ok());
    Wizard w;
    ASSERT_TRUE(w.Start());
    ASSERT_TRUE(w.PassToSettingsNext()) << w.Where();
    ASSERT_NO_FATAL_FAILURE(UploadUntil(w, 50));

    // No: the upload goes on.
    ASSERT_TRUE(w.Press(Button::Cancel, 1000));
    ASSERT_TRUE(w.AnswerBox(kCancelQuestion, IDNO)) << w.Where();
    const int after_no = w.Progress();
    EXPECT_TRUE(zdriver::WaitUntil([&] { return w.Progress() > after_no + 20; }, kPageMs)) << w.Where();
    EXPECT_EQ(w.Title(), kLoading);

    // Yes: the cancelled page, and no other page follows.
    ASSERT_TRUE(w.Press(Button::Cancel, 1000));
    ASSERT_TRUE(w.AnswerBox(kCancelQuestion, IDYES)) << w.Where();
    ASSERT_TRUE(w.On(kCancelLoading, 15000)) << w.Where();
    Sleep(1000);
    EXPECT_EQ(w.Title(), kCancelLoading);
    EXPECT_EQ(Verifications(device.sim), 0u);
    const std::size_t packets_before = device.sim.Entries("packet").size();

    // A new pass: the instrument waits in its boot loader; the upload starts again at record 0.
    ASSERT_NO_FATAL_FAILURE(Repeat(w));
    ASSERT_NO_FATAL_FAILURE(ThroughBootLoader(w));
    ASSERT_NO_FATAL_FAILURE(LoadFromBeginDown(w, device.sim));
    const auto packets = device.sim.Entries("packet");
    std::string first_record;
    for (std::size_t i = packets_before; i < packets.size() && first_record.empty(); ++i)
        if (Contains(packets[i], "\"kind\":\"record\""))
            first_record = packets[i];
    EXPECT_TRUE(Contains(first_record, "\"record\":0,")) << first_record;
    EXPECT_TRUE(Verified(device.sim)) << device.sim.StatusLine();
}

// Alt+F4 while the worker sends records: the sheet's own question, Yes, the worker stops and the
// program ends; the next program opens the port and loads the instrument.
TEST_F(EndToEnd, AltF4DuringTheUploadEndsTheProgramAndFreesThePort) {
    Instrument device("--flash-ms 2");
    ASSERT_TRUE(device.ok());
    {
        Wizard w;
        ASSERT_TRUE(w.Start());
        ASSERT_TRUE(w.PassToSettingsNext()) << w.Where();
        ASSERT_NO_FATAL_FAILURE(UploadUntil(w, 100));
        ASSERT_TRUE(zdriver::AltF4(w.sheet()));
        ASSERT_TRUE(w.AnswerBox(kQuitQuestion, IDYES)) << w.Where();
        EXPECT_TRUE(w.Ended(15000)) << "the program ends once its worker has stopped";
    }
    const std::size_t records_then = device.sim.Entries("packet").size();
    Sleep(500);
    EXPECT_EQ(device.sim.Entries("packet").size(), records_then) << "nothing is sent after the program ended";

    Wizard next;
    ASSERT_TRUE(next.Start());
    ASSERT_TRUE(next.PassToSettingsNext()) << next.Where();
    ASSERT_NO_FATAL_FAILURE(ThroughBootLoader(next));
    ASSERT_NO_FATAL_FAILURE(LoadFromBeginDown(next, device.sim));
    EXPECT_TRUE(Verified(device.sim)) << device.sim.StatusLine();
}

// Picks `item` in the settings table's value cell of `row` (drop-down list).
bool PickSetting(const Wizard& w, int row, const std::string& item) {
    HWND table = zdriver::FindTable(w.sheet());
    if (!table || !zdriver::DoubleClickCell(table, row, 1))
        return false;
    HWND combo = zdriver::WaitCellEditor(table, 5000);
    if (!combo || !zdriver::PickComboItem(combo, item, 5000))
        return false;
    return zdriver::WaitUntil(
        [&] {
            std::vector<zdriver::TableRow> rows;
            return zdriver::ReadTable(table, &rows) && static_cast<int>(rows.size()) > row &&
                   rows[static_cast<std::size_t>(row)].cells.size() > 1 &&
                   rows[static_cast<std::size_t>(row)].cells[1] == item;
        },
        5000);
}

// Rows of the settings table for the carried package.
enum SettingsRow { kPortRow = 1, kConverterRow = 8 };

// The first port is held by another program: the message box names it, the user picks the other
// port, and the instrument there is loaded.
TEST_F(EndToEnd, PortHeldByAnotherProgramThenAnotherPortLoads) {
    winsim::WineSim held("--held");
    winsim::WineSim device("");
    ASSERT_TRUE(held.ok() && device.ok());
    PortList ports({held.com(), device.com()});
    ASSERT_TRUE(ports.ok());
    Wizard w;
    ASSERT_TRUE(w.Start());
    ASSERT_TRUE(w.PassToSettingsNext()) << w.Where();
    ASSERT_TRUE(w.AnswerBox(PortBusyText(held.com()), IDOK)) << w.Where();
    ASSERT_TRUE(w.On(kSettings, 5000, 2)) << w.Where();
    ASSERT_TRUE(PickSetting(w, kPortRow, device.com()));
    ASSERT_TRUE(w.Next());
    ASSERT_NO_FATAL_FAILURE(LoadFromBeginDown(w, device));
    EXPECT_TRUE(Verified(device)) << device.StatusLine();
}

// With the semi-automatic converter the program raises RTS before every request and drops it
// after; the line shim logs every change and every write on the instrument's line.
TEST_F(EndToEnd, SemiAutomaticConverterDrivesRtsAroundEveryRequest) {
    Instrument device("");
    ASSERT_TRUE(device.ok());
    const char* shim_dir = std::getenv("ZORVANE_SHIM_DIR");
    ASSERT_NE(shim_dir, nullptr);
    const std::string pts = device.sim.tty().substr(device.sim.tty().rfind('/') + 1);
    const std::string log = std::string(shim_dir) + "/pts-" + pts + ".log";
    DeleteFileW(winsim::DosPath(log).c_str());
    Wizard w;
    ASSERT_TRUE(w.Start());
    ASSERT_TRUE(w.On(kDescription) && w.Next() && w.On(kConnection) && w.Next() && w.On(kSettings) &&
                w.SettingsReady());
    ASSERT_TRUE(PickSetting(w, kConverterRow, "Полуавтоматический"));
    ASSERT_TRUE(w.Next());
    const DWORD start = GetTickCount();
    ASSERT_NO_FATAL_FAILURE(LoadFromBeginDown(w, device.sim, 600000));
    std::printf("semi-automatic upload: %lu ms\n", static_cast<unsigned long>(GetTickCount() - start));
    EXPECT_TRUE(Verified(device.sim)) << device.sim.StatusLine();

    // Every write goes out with RTS raised, and RTS is dropped again after each request.
    int rts = 0, raised = 0, dropped = 0, writes = 0, writes_without_rts = 0;
    for (const std::string& line : winsim::Lines(winsim::ReadUnixFile(log))) {
        if (Contains(line, " rts 1")) {
            rts = 1;
            ++raised;
        } else if (Contains(line, " rts 0")) {
            rts = 0;
            ++dropped;
        } else if (Contains(line, " write ")) {
            ++writes;
            writes_without_rts += rts == 0;
        }
    }
    std::printf("semi-automatic converter: %d writes, RTS raised %d times, dropped %d times\n", writes,
                raised, dropped);
    EXPECT_GT(writes, 0);
    EXPECT_EQ(writes_without_rts, 0);
    EXPECT_GE(dropped, 945 + 2) << "at least \"dev\", \"ver\", \"LOAD\" and every record";
    EXPECT_EQ(rts, 0) << "RTS dropped after the last request";
}

// Each fault through the whole program, from the first page to the page and text it ends on.
TEST_F(EndToEnd, FaultMatrix) {
    enum class Via {
        Settings, // Next on the settings page decides
        Probe,    // then "Вперед" on the no-connection page runs the connection probe
        Upload,   // then Next on the begin-download page runs the upload
        PortBox,  // Next on the settings page shows the port message box
    };
    struct Case {
        const char* scenario;
        std::string options; // qx470-sim options; "-" for no instrument
        Via via;
        std::string title;
        int index; // -1: any
        std::string headline;
        std::vector<std::string> also = {};
    };
    const std::string none = "-";
    const Case cases[] = {
        {"silence", "--mute", Via::Settings, kNoCarrier, kNoCarrierIndex, kText141},
        {"another address", "--address 17", Via::Settings, kNoCarrier, kNoCarrierIndex, kText141},
        {"another baud rate", "--baud 19200", Via::Settings, kNoCarrier, kNoCarrierIndex, kText141},
        // Bytes that hold no frame start are noise on the line: dropped, they leave the instrument unheard.
        {"garbage", "--garbage", Via::Settings, kNoCarrier, kNoCarrierIndex, kText141},
        {"bad checksums", "--bad-checksum", Via::Settings, kNoLoading, -1, kText142},
        {"error answer with a text (0x28)", "--error-code 0x28", Via::Settings, kNoLoading, -1, kText142},
        {"error answer 0x33 (editing forbidden)", "--error-code 0x33", Via::Settings, kNoLoading, -1,
         kText142},
        {"error answer without a text (0x10)", "--error-code 0x10", Via::Settings, kNoLoading, -1, kText142},
        {"error answer to the version only", "--error-code 0x28 --error-only ver", Via::Settings, kNoLoading,
         -1, kText143},
        {"another master on the bus", "--foreign-hash", Via::Settings, kNoLoading, -1, kText142},
        {"answer trickling with 600 ms gaps", "--slow 600", Via::Settings, kNoLoading, -1, kText142},
        {"another instrument", "--dev QX471", Via::Settings, kNoLoading, -1, kText135, {"QX471", "QX470"}},
        {"answer trickling with 40 ms gaps", "--slow 40", Via::Settings, kBeginDown, -1,
         "Версия прошивки прибора: 1.15."},
        {"first two requests unheard", "--ignore-first 2", Via::Settings, kBeginDown, -1,
         "Версия прошивки прибора: 1.15."},
        {"identifier in small letters", "--dev qx470", Via::Settings, kBeginDown, -1,
         "Версия прошивки прибора: 1.15."},
        {"set to Modbus RTU", "--protocol modbus-rtu", Via::Settings, kBeginDown, -1,
         "Версия прошивки прибора: 1.15."},
        {"set to Modbus ASCII", "--protocol modbus-ascii", Via::Settings, kBeginDown, -1,
         "Версия прошивки прибора: 1.15."},
        {"set to DCON", "--protocol dcon", Via::Settings, kBeginDown, -1, "Версия прошивки прибора: 1.15."},
        {"port held by another program", "--held", Via::PortBox, kSettings, 2, "<port>"},
        {"port missing", none, Via::PortBox, kSettings, 2, "COM251"},
        {"no COM port at all", none, Via::PortBox, kSettings, 2, "0"},
        {"boot loader ready", "--mute --start-in-loader", Via::Probe, kBeginDown, -1,
         "Версия прошивки прибора"},
        {"boot loader answers its identity", "--mute --start-in-loader --loader-identity", Via::Probe,
         kBeginDown, -1, "Версия прошивки прибора"},
        {"boot loader of other firmware",
         "--mute --start-in-loader --loader-id 0x1111",
         Via::Probe,
         kNoLoading,
         -1,
         kText157,
         {"0x1111", "0x4712"}},
        {"boot loader of another version",
         "--mute --start-in-loader --loader-version 0x2306",
         Via::Probe,
         kNoLoading,
         -1,
         kText158,
         {"0x2306", "0x2305"}},
        {"boot loader refuses the query", "--mute --start-in-loader --query-answer refuse", Via::Probe,
         kNoLoading, -1, kText159},
        // Two or three bytes for one packet are as many answers: more than the packets sent.
        {"two-byte reply to the query", "--mute --start-in-loader --query-answer short:2", Via::Probe,
         kNoLoading, -1, kText190},
        {"three-byte reply to the query", "--mute --start-in-loader --query-answer short:3", Via::Probe,
         kNoLoading, -1, kText190},
        {"boot loader silent", "--mute --start-in-loader --query-answer silent", Via::Probe, kNoCarrier,
         kNoCarrierLoadIndex, kText160},
        {"no boot loader either", "--mute", Via::Probe, kNoCarrier, kNoCarrierLoadIndex, kText160},
        {"refusal at record 300", "--refuse-at 300", Via::Upload, kNoLoading, -1, kText159},
        {"silence at record 300", "--silent-at 300", Via::Upload, kNoCarrier, kNoCarrierLoadIndex, kText160},
        // A cut line whose port Windows still lists is no pulled converter: its record is sent
        // again, and the loader's silence ends the upload (the pulled converter has its own test).
        {"line cut at record 300, the port still listed", "--cut-at 300", Via::Upload, kNoCarrier,
         kNoCarrierLoadIndex, kText160},
        {"two-byte reply at record 300", "--short-reply-at 300:2", Via::Upload, kNoLoading, -1, kText190},
        {"fitting identity at record 300", "--identity-at 300", Via::Upload, kNoLoading, -1, kText159},
        {"foreign identity at record 300",
         "--identity-at 300:wrong",
         Via::Upload,
         kNoLoading,
         -1,
         kText157,
         {"0xE2B7", "0x4712"}},
        {"\"LOAD\" not answered", "--load-silent", Via::Upload, kEndLoading, -1, kLoaded},
        {"no fault", "", Via::Upload, kEndLoading, -1, kLoaded},
    };
    std::string table = "| Scenario | simulator | page reached | text |\n|---|---|---|---|\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scenario);
        std::unique_ptr<Instrument> device;
        std::unique_ptr<PortList> ports;
        std::string port = c.headline;
        if (c.options != none) {
            device = std::make_unique<Instrument>(c.options);
            ASSERT_TRUE(device->ok());
            port = device->sim.com();
        } else {
            ports = std::make_unique<PortList>(c.headline == "0" ? std::vector<std::string>{}
                                                                 : std::vector<std::string>{c.headline});
            ASSERT_TRUE(ports->ok());
        }
        Wizard w;
        ASSERT_TRUE(w.Start());
        ASSERT_TRUE(w.PassToSettingsNext()) << w.Where();
        std::string reached;
        bool ok = false;
        if (c.via == Via::PortBox) {
            const std::string box = w.BoxText(kPageMs);
            const std::string expected = c.options != none ? PortBusyText(port)
                                         : port == "0"     ? kNoConverterText
                                                           : PortGoneText(port);
            ok = box == expected;
            EXPECT_EQ(box, expected);
            HWND handle = zdriver::FindMessageBox(w.pid());
            if (handle)
                zdriver::Answer(handle, IDOK);
            Sleep(300);
            ok = ok && w.On(kSettings, 5000, 2);
            reached = "message box \"" + box + "\", then " + w.Title();
        } else {
            if (c.via == Via::Probe) {
                ASSERT_TRUE(w.OnWith(kNoCarrier, kText141, kPageMs, kNoCarrierIndex)) << w.Where();
                ASSERT_TRUE(w.Next());
            } else if (c.via == Via::Upload) {
                ASSERT_TRUE(w.On(kBeginDown)) << w.Where();
                ASSERT_TRUE(w.Next());
            }
            ok = w.OnWith(c.title, c.headline, c.via == Via::Upload ? kUploadMs : kPageMs, c.index);
            const std::string text = w.Text();
            for (const std::string& part : c.also)
                ok = ok && Contains(text, part);
            EXPECT_TRUE(ok) << w.Where() << "\n" << text;
            reached = w.Where();
            for (const std::string& part : c.also)
                reached += ", " + part;
        }
        if (c.via == Via::Upload && c.title == kEndLoading) {
            EXPECT_TRUE(Verified(device->sim)) << device->sim.StatusLine();
        }
        table += std::string("| ") + c.scenario + " | " +
                 (c.options == none ? std::string("(none)") : c.options) + " | " + reached + " | " +
                 (ok ? "as specified" : "DIFFERENT") + " |\n";
    }
    std::printf("%s", table.c_str());
}

// The converter pulled out during the upload (the simulator closes its line): the failure page
// with its text follows at once, without the resends meant for a noisy line. Plugged in again (a
// line on the same COM port), "Повторить" reaches the instrument and loads it without a restart.
TEST_F(EndToEnd, PulledConverterEndsOnTheFailurePageAndRepeatLoadsOncePluggedIn) {
    auto sim = std::make_unique<winsim::WineSim>("--cut-at 50");
    ASSERT_TRUE(sim->ok());
    const std::string com = sim->com();
    auto ports = std::make_unique<PortList>(std::vector<std::string>{com});
    ASSERT_TRUE(ports->ok());
    Wizard w;
    ASSERT_TRUE(w.Start());
    ASSERT_TRUE(w.PassToSettingsNext()) << w.Where();
    ASSERT_TRUE(w.On(kBeginDown)) << w.Where();
    ASSERT_TRUE(w.Next());
    const auto cut = [&] {
        for (const std::string& entry : sim->Entries("state"))
            if (Contains(entry, "\"state\":\"cut\""))
                return true;
        return false;
    };
    ASSERT_TRUE(zdriver::WaitUntil(cut, kUploadMs)) << sim->Tail(8);
    // A converter pulled out leaves the computer's list of ports, as Windows takes it out.
    ports.reset();
    ASSERT_TRUE(w.OnWith(kNoLoading, kText210, 3000)) << w.Where();
    EXPECT_TRUE(zdriver::PageTextEnabled(w.sheet())); // the report's link takes clicks
    w.Shot("converter_lost");

    // Plugged in again: the instrument, still in its boot loader, is reached through the connection
    // probe and loaded.
    sim.reset();
    winsim::WineSim back("--start-in-loader --mute", std::string(ZORVANE_NATIVE_DIR) + "/qx470-sim",
                         std::stoi(com.substr(3)));
    ASSERT_TRUE(back.ok());
    ASSERT_EQ(back.com(), com);
    ports = std::make_unique<PortList>(std::vector<std::string>{com});
    ASSERT_TRUE(ports->ok());
    ASSERT_NO_FATAL_FAILURE(Repeat(w));
    ASSERT_TRUE(w.OnWith(kNoCarrier, kText141, kPageMs, kNoCarrierIndex)) << w.Where();
    ASSERT_TRUE(w.Next());
    ASSERT_NO_FATAL_FAILURE(LoadFromBeginDown(w, back));
    EXPECT_TRUE(Verified(back)) << back.StatusLine();
}

// Cancels at random records, each followed by a pass that loads and verifies the image. The
// on-demand soak sets ZORVANE_E2E_CANCELS (and ZORVANE_E2E_SEED).
// The upload goes on while the question is shown, so the cancel is drawn among the first 600 of
// the 945 records and each record takes at least 2 ms of flash time: on a loaded machine the answer
// to the question still comes a second or more before the last record.
TEST_F(EndToEnd, CancelsAtRandomRecordsEachFollowedByAVerifiedPass) {
    const int rounds = Repeats("ZORVANE_E2E_CANCELS", 10);
    const unsigned seed =
        static_cast<unsigned>(Repeats("ZORVANE_E2E_SEED", static_cast<int>(GetTickCount() % 100000)));
    std::printf("cancels: %d, seed %u\n", rounds, seed);
    std::mt19937 random(seed);
    Instrument device("--flash-ms 2");
    ASSERT_TRUE(device.ok());
    Wizard w;
    ASSERT_TRUE(w.Start());
    ASSERT_TRUE(w.PassToSettingsNext()) << w.Where();
    int hangs = 0;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const int at = std::uniform_int_distribution<int>(1, 600)(random);
        if (round > 0) { // from the end page of the last round's verified pass
            ASSERT_NO_FATAL_FAILURE(Repeat(w));
        }
        ASSERT_NO_FATAL_FAILURE(UploadUntil(w, at, kUploadMs));
        ASSERT_TRUE(w.Press(Button::Cancel, 1000));
        ASSERT_TRUE(w.AnswerBox(kCancelQuestion, IDYES)) << w.Where();
        if (!w.On(kCancelLoading, 15000)) {
            ++hangs;
            FAIL() << "no cancelled page: " << w.Where();
        }
        const std::size_t verified = Verifications(device.sim);
        ASSERT_NO_FATAL_FAILURE(Repeat(w));
        ASSERT_NO_FATAL_FAILURE(ThroughBootLoader(w));
        ASSERT_NO_FATAL_FAILURE(LoadFromBeginDown(w, device.sim));
        EXPECT_EQ(Verifications(device.sim), verified + 1);
        std::printf("round %d: cancelled at record %d, then loaded and verified\n", round, at);
    }
    std::printf("cancels: %d rounds, %d hangs, %zu images verified, %zu records sent again\n", rounds, hangs,
                Verifications(device.sim), Resends(device.sim));
}

// Consecutive uploads through one wizard: its handles and its own live heap stay flat. One upload
// first, so that what the program sets up once (windows, fonts, the rich edit library) is in the
// figures. The wizard is the counting build, whose operator new counts the program's own blocks
// apart from what Wine's libraries allocate; the working set (the program's and Wine's together)
// is printed, not judged. With ZORVANE_E2E_CURVE set, one line per upload gives both curves
// (bench/memory runs it for 500 uploads).
TEST_F(EndToEnd, ConsecutiveUploadsKeepHandlesAndMemoryFlat) {
    const int uploads = Repeats("ZORVANE_E2E_UPLOADS", 10);
    const bool curve = std::getenv("ZORVANE_E2E_CURVE") != nullptr;
    // Handles: a few may come and go with the timing of a worker's end.
    constexpr DWORD kHandleTolerance = 8;
    constexpr long long kLiveHeapTolerance = 64 * 1024;
    Instrument device("");
    ASSERT_TRUE(device.ok());
    Wizard w;
    ASSERT_TRUE(w.Start(L"zorvane_counted.exe"));
    ASSERT_TRUE(w.PassToSettingsNext()) << w.Where();
    ASSERT_NO_FATAL_FAILURE(LoadFromBeginDown(w, device.sim));
    Sleep(500);
    const Footprint before = w.Measure();
    ASSERT_GT(before.live_blocks, 0) << "not the counting build";
    long long highest = before.live_bytes;
    for (int i = 0; i < uploads; ++i) {
        SCOPED_TRACE("upload " + std::to_string(i + 1));
        ASSERT_NO_FATAL_FAILURE(Repeat(w));
        ASSERT_NO_FATAL_FAILURE(LoadFromBeginDown(w, device.sim));
        const Footprint now = w.Measure();
        highest = std::max(highest, now.live_bytes);
        if (curve)
            std::printf("curve %d live %lld B in %lld blocks; working set %zu KiB; handles %lu\n", i + 2,
                        now.live_bytes, now.live_blocks, now.working_set / 1024,
                        static_cast<unsigned long>(now.handles));
    }
    Sleep(500);
    const Footprint after = w.Measure();
    std::printf(
        "uploads: %d (+1 before), verified %zu, records sent again %zu; handles %lu -> %lu; own live "
        "heap %lld B in %lld blocks -> %lld B in %lld blocks (highest %lld B); working set %zu KiB -> "
        "%zu KiB\n",
        uploads, Verifications(device.sim), Resends(device.sim), static_cast<unsigned long>(before.handles),
        static_cast<unsigned long>(after.handles), before.live_bytes, before.live_blocks, after.live_bytes,
        after.live_blocks, highest, before.working_set / 1024, after.working_set / 1024);
    EXPECT_GT(before.handles, 0u);
    EXPECT_EQ(Verifications(device.sim), static_cast<std::size_t>(uploads + 1));
    EXPECT_LE(after.handles, before.handles + kHandleTolerance);
    EXPECT_LE(after.live_bytes, before.live_bytes + kLiveHeapTolerance);
}

} // namespace
