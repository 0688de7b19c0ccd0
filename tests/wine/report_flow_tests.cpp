// The pass's report under Wine: one wizard run against a simulated instrument behind a converter
// that batches what it receives (16 ms), through all five outcome pages; on each the report's
// link puts a report on the clipboard that holds that pass's figures, checked against the
// simulator's log, and nothing is left in the prefix. And a computer without any serial port: the
// port cell and Next say so, until a converter is plugged in.
#include "tests/support/instrument_wizard.h"
#include "tools/driver/find_driver.h"
#include "tools/driver/loading_driver.h"
#include "tools/driver/table_driver.h"
#include "tools/driver/wizard_driver.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace wine_test;

const char kLink[] = "Скопировать отчёт";
const char kCopied[] = "Отчёт скопирован в буфер обмена.";
const char kHint[] = "Преобразователь интерфейса задерживал ответы прибора";

// Where the screenshots of this run go: by the display's DPI and the prefix's language, so that
// runs at 144 DPI or in English keep their own.
std::string ShotName(const std::string& what) {
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSX);
    ReleaseDC(nullptr, screen);
    const bool russian = PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_RUSSIAN;
    return "report-dpi" + std::to_string(dpi) + (russian ? "-ru-" : "-en-") + what;
}

// The keys under Software of both hives, and the prefix's files, as they are now.
std::set<std::string> RegistryKeys() {
    std::set<std::string> keys;
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        HKEY software = nullptr;
        if (RegOpenKeyExW(root, L"Software", 0, KEY_READ, &software) != ERROR_SUCCESS)
            continue;
        wchar_t name[256];
        for (DWORD i = 0;; ++i) {
            DWORD length = 256;
            if (RegEnumKeyExW(software, i, name, &length, nullptr, nullptr, nullptr, nullptr) !=
                ERROR_SUCCESS)
                break;
            keys.insert((root == HKEY_CURRENT_USER ? "HKCU\\" : "HKLM\\") + zdriver::Utf8(name));
        }
        RegCloseKey(software);
    }
    return keys;
}

// Files written since `since` where a program keeps its data: the user's application data, local
// and roaming, and the temporary folder. (The user's documents link to the Linux home, which is no
// part of the prefix.)
std::vector<std::string> FilesWrittenSince(std::filesystem::file_time_type since) {
    std::vector<std::string> written;
    for (const wchar_t* variable : {L"APPDATA", L"LOCALAPPDATA", L"TEMP"}) {
        wchar_t folder[MAX_PATH] = {};
        if (GetEnvironmentVariableW(variable, folder, MAX_PATH) == 0)
            continue;
        std::error_code error;
        for (auto it = std::filesystem::recursive_directory_iterator(
                 folder, std::filesystem::directory_options::skip_permission_denied, error);
             !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
            if (it->is_regular_file(error) && it->last_write_time(error) >= since)
                written.push_back(it->path().string());
        }
    }
    return written;
}

class ReportFlow : public InstrumentWizardTest {
  protected:
    const char* DesktopPrefix() const override { return "zrep"; }

    // Clicks the page's report link and returns what it put on the clipboard.
    std::string CopyReport(const std::string& shot = {}) {
        EXPECT_TRUE(zdriver::WaitPageText(sheet_, kLink, kWaitMs, true)) << Text();
        EXPECT_TRUE(zdriver::EmptyClipboardText());
        EXPECT_TRUE(zdriver::ClickPageLink(sheet_, kLink)) << Text();
        EXPECT_TRUE(zdriver::WaitPageText(sheet_, kCopied, kWaitMs, true)) << Text();
        std::string report;
        EXPECT_TRUE(zdriver::ClipboardText(&report));
        if (!shot.empty()) {
            EXPECT_TRUE(Shot(ShotName(shot)));
        }
        return report;
    }

    // Records the boot loader received since the last call, copies included.
    std::size_t NewPackets() {
        std::size_t now = 0;
        for (const std::string& entry : sim_->Entries("packet"))
            now += entry.find("\"kind\":\"record\"") != std::string::npos ? 1 : 0;
        const std::size_t count = now - packets_;
        packets_ = now;
        return count;
    }

    // The report's line that begins with `caption`, or "" when it has none.
    static std::string Line(const std::string& report, const std::string& caption) {
        std::size_t at = report.find("\n" + caption);
        if (at == std::string::npos)
            return {};
        ++at;
        return report.substr(at, report.find('\n', at) - at);
    }

    // The records line holds the records sent and the copies, which together are the packets the
    // loader received.
    void ExpectRecords(const std::string& report, std::size_t packets, long sent = -1) {
        // "Записей отправлено: R из T, повторно отправлено копий: C"
        const std::string line = Line(report, "Записей отправлено: ");
        const std::size_t of = line.find(" из ");
        const std::size_t copies_at = line.find("копий: ");
        ASSERT_TRUE(of != std::string::npos && copies_at != std::string::npos) << report;
        const unsigned long records = std::stoul(line.substr(std::string("Записей отправлено: ").size()));
        const unsigned long total = std::stoul(line.substr(of + std::string(" из ").size()));
        const unsigned long copies = std::stoul(line.substr(copies_at + std::string("копий: ").size()));
        EXPECT_EQ(total, 945u);
        EXPECT_EQ(records + copies, packets) << report;
        if (sent >= 0) {
            EXPECT_EQ(records, static_cast<unsigned long>(sent)) << report;
        }
        const std::string duration = Line(report, "Длительность загрузки: ");
        ASSERT_FALSE(duration.empty()) << report;
        EXPECT_GT(std::stod(duration.substr(std::string("Длительность загрузки: ").size())), 0.0) << report;
    }

    // To the no-connection page from a page whose Next starts a pass: the instrument waits in its
    // boot loader, so the TULM check finds it silent.
    // From the no-connection page through the probe and the begin-download page to the upload.
    void UploadFromNoCarrier() {
        ASSERT_TRUE(zdriver::Press(sheet_, zdriver::Button::Next));
        ASSERT_TRUE(On(kBeginDown, 10000));
        ASSERT_TRUE(zdriver::Press(sheet_, zdriver::Button::Next));
        ASSERT_TRUE(On(kLoading));
    }

    std::size_t packets_ = 0;
};

TEST_F(ReportFlow, EveryOutcomePageCopiesTheReportOfItsPass) {
    const std::set<std::string> keys_before = RegistryKeys();
    const auto started = std::filesystem::file_time_type::clock::now();
    // Upload 1 is cancelled early, upload 2 meets a silent loader at record 300, upload 3 a
    // refusal at record 500, upload 4 loads the whole package.
    Start("--baud 115200 --pace --flash-ms 1 --usb-batch 16,64 --silent-at 300 --refuse-at 500",
          L"--baud=115200 --read-identity --page=CBeginDownPage");
    ASSERT_TRUE(On(kBeginDown));
    const std::string common[] = {"Дата и время: ", "Программа: ", "Пакет прошивки: QX470, версия 1.16",
                                  "Порт: " + sim_->com()};

    // Cancelled.
    ASSERT_TRUE(zdriver::Press(sheet_, zdriver::Button::Next));
    ASSERT_TRUE(On(kLoading));
    ASSERT_TRUE(zdriver::WaitUntil(
        [&] {
            zdriver::ProgressState state;
            return zdriver::GetProgress(sheet_, &state) && state.position >= 20;
        },
        kUploadMs));
    ASSERT_TRUE(zdriver::Press(sheet_, zdriver::Button::Cancel));
    ASSERT_TRUE(zdriver::Answer(Box(kQueryInterrupt).hwnd, IDYES));
    ASSERT_TRUE(On(kCancelLoading));
    Sleep(300); // the worker has stopped before its next record
    std::string report = CopyReport("cancelled");
    for (const std::string& line : common)
        EXPECT_NE(report.find(line), std::string::npos) << line << "\n" << report;
    EXPECT_NE(report.find("Прибор: QX470, версия до загрузки 1.15"), std::string::npos) << report;
    EXPECT_NE(report.find("Итог: Загрузка прошивки прервана пользователем"), std::string::npos) << report;
    ExpectRecords(report, NewPackets());

    // No connection: a pass without an upload has no upload figures.
    ASSERT_NO_FATAL_FAILURE(ToNoCarrier());
    report = CopyReport();
    EXPECT_NE(report.find("Итог: Не установлена связь между компьютером и прибором по протоколу TULM!"),
              std::string::npos)
        << report;
    EXPECT_EQ(report.find("Записей отправлено"), std::string::npos) << report;
    EXPECT_NE(report.find(common[2]), std::string::npos) << report;

    // The boot loader falls silent at record 300.
    ASSERT_NO_FATAL_FAILURE(UploadFromNoCarrier());
    ASSERT_TRUE(On(kNoCarrierLoad, kUploadMs));
    report = CopyReport("no-carrier-load");
    EXPECT_NE(report.find("Итог: Не установлена связь между прибором и компьютером!"), std::string::npos)
        << report;
    EXPECT_NE(report.find("Последняя ошибка: Таймаут при передаче данных (нет связи)"), std::string::npos)
        << report;
    ExpectRecords(report, NewPackets(), 301);

    // It refuses record 500.
    ASSERT_TRUE(zdriver::Press(sheet_, zdriver::Button::Back));
    ASSERT_TRUE(On(kEnableDevice));
    ASSERT_NO_FATAL_FAILURE(ConnectionToNoCarrier());
    ASSERT_NO_FATAL_FAILURE(UploadFromNoCarrier());
    ASSERT_TRUE(On(kNoLoading, kUploadMs));
    report = CopyReport("no-loading");
    EXPECT_NE(report.find("Итог: Не совпадает контрольная сумма!"), std::string::npos) << report;
    ExpectRecords(report, NewPackets(), 501);

    // The whole package, through a converter that held every answer for its timer: the end page
    // and the report say what that cost, once.
    ASSERT_NO_FATAL_FAILURE(ToNoCarrier());
    ASSERT_NO_FATAL_FAILURE(UploadFromNoCarrier());
    ASSERT_TRUE(On(kEndLoading, kUploadMs));
    ASSERT_TRUE(zdriver::WaitPageText(sheet_, kHint, kWaitMs, true)) << Text();
    report = CopyReport("end-hint");
    EXPECT_TRUE(Verified());
    ExpectRecords(report, NewPackets(), 945);
    EXPECT_NE(report.find("Версия после перезапуска: 1.16"), std::string::npos) << report;
    EXPECT_NE(report.find("Итог: Прошивка 1.16 успешно загружена. Прибор перезапущен, версия прошивки 1.16."),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("Медианное время ответа загрузчика: "), std::string::npos) << report;
    EXPECT_NE(report.find(kHint), std::string::npos) << report;
    EXPECT_EQ(report.find(kHint), report.rfind(kHint)) << report;

    // Nothing stored: no key under Software, no report in any file written meanwhile.
    EXPECT_EQ(RegistryKeys(), keys_before);
    // The text control keeps its embedded objects in a temporary compound file of its own; what
    // any file written meanwhile holds must not be the report, in UTF-8 or UTF-16.
    const std::string words = "Записей отправлено";
    const std::wstring wide = zdriver::Wide(words);
    const std::string utf16(reinterpret_cast<const char*>(wide.data()), wide.size() * sizeof(wchar_t));
    for (const std::string& path : FilesWrittenSince(started)) {
        std::ifstream file(path, std::ios::binary);
        const std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        EXPECT_EQ(content.find(words), std::string::npos) << path;
        EXPECT_EQ(content.find(utf16), std::string::npos) << path;
    }
}

// No serial port at all (the converter not plugged in yet): the port cell says so and Next says
// to plug it in, opening nothing; a converter plugged in and announced fills the cell and Next
// reaches the instrument.
class NoPort : public InstrumentWizardTest {
  protected:
    const char* DesktopPrefix() const override { return "znop"; }
};

TEST_F(NoPort, TheCellAndNextSaySoUntilAConverterIsPluggedIn) {
    auto none = std::make_unique<PortList>(std::vector<std::string>{});
    ASSERT_TRUE(none->ok());
    sim_ = std::make_unique<winsim::WineSim>("");
    ASSERT_TRUE(sim_->ok());
    ASSERT_NO_FATAL_FAILURE(DesktopTest::Start(L"wizard_app.exe", L"--page=CSetupNetPage"));
    ASSERT_TRUE(On(kSetupNet));
    const auto port_cell = [&] {
        std::vector<zdriver::TableRow> rows;
        if (!zdriver::ReadTable(zdriver::FindTable(sheet_), &rows) || rows.size() < 2 ||
            rows[1].cells.size() < 2)
            return std::string();
        return rows[1].cells[1];
    };
    EXPECT_EQ(port_cell(), "нет портов");
    ASSERT_TRUE(zdriver::Press(sheet_, zdriver::Button::Next));
    zdriver::MessageBoxInfo box =
        Box("К компьютеру не подключен преобразователь интерфейса: в компьютере нет ни одного COM-порта. "
            "Подключите "
            "преобразователь, и список портов заполнится, как только компьютер его обнаружит.");
    EXPECT_TRUE(Shot(ShotName("no-port")));
    ASSERT_TRUE(zdriver::Answer(box.hwnd, IDOK));
    EXPECT_EQ(zdriver::CurrentPageIndex(sheet_), kSetupNet);
    EXPECT_TRUE(sim_->Entries("frame").empty());

    // Plugged in.
    published_ = std::make_unique<PortList>(UniqueName("znopp"), sim_->com());
    ASSERT_TRUE(published_->ok());
    ASSERT_TRUE(zdriver::AnnouncePort(sheet_, sim_->com(), true));
    ASSERT_TRUE(zdriver::WaitUntil([&] { return port_cell() == sim_->com(); }, kWaitMs));
    ASSERT_TRUE(zdriver::Press(sheet_, zdriver::Button::Next));
    EXPECT_TRUE(On(kBeginDown, 30000));
    none.reset();
}

} // namespace
