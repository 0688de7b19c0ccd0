// The shipped wizard worked through the zdriver command line, the way a script or the demo does:
// the information pages forward and back, both questions, and a picture of each page reached.
#include "tests/support/desktop.h"
#include "tests/support/paths.h"
#include "tools/driver/wizard_driver.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace wine_test;

class ZorvaneByCommandLine : public DesktopTest {
  protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(Start(L"zorvane.exe")); }

    // Runs zdriver on the wizard's desktop; its output lands in `printed`.
    int Drive(const std::wstring& commands, std::string* printed) {
        const std::wstring out = BuildPath(desktop_ + ".out");
        const int code = RunProgram(L"\"" + ExeDir() + L"zdriver.exe\" --desktop " + zdriver::Wide(desktop_) +
                                    L" --timeout 10000 --out \"" + out + L"\" " + commands);
        *printed = ReadFile(out);
        DeleteFileW(out.c_str());
        DeleteFileW((out + L".rc").c_str());
        return code;
    }

    static std::wstring Shot(const char* name) {
        return L"\"" + BuildPath(std::string("screenshots/driver_zorvane_") + name + ".png") + L"\"";
    }
};

TEST_F(ZorvaneByCommandLine, WalksTheInformationPagesAndAnswersBothQuestions) {
    CreateDirectoryW(BuildPath("screenshots").c_str(), nullptr);
    std::string printed;

    // The first page: its header texts, the package's description, Back disabled.
    ASSERT_EQ(Drive(L"wait-page \"Описание программы Zorvane\" 0 ; subtitle ; text ; buttons ; screenshot " +
                        Shot("first"),
                    &printed),
              0)
        << printed;
    EXPECT_EQ(printed.rfind("Назначение программы, условия применения.\n", 0), 0u) << printed;
    EXPECT_NE(printed.find("QX470"), std::string::npos) << "the description is shown";
    EXPECT_NE(printed.find("back\tshown=yes\tenabled=no"), std::string::npos) << printed;
    EXPECT_NE(printed.find("next\tshown=yes\tenabled=yes\tlabel=&Далее >\n"), std::string::npos) << printed;

    // Forward through the sheet's order, then back to the connection instructions.
    ASSERT_EQ(Drive(L"press next ; wait-page \"Подключение прибора\" 1 ; subtitle ; screenshot " +
                        Shot("connection") +
                        L" ; press next ; wait-page \"Настройка интерфейса связи\" 2 ; screenshot " +
                        Shot("settings") + L" ; press back ; wait-page \"Подключение прибора\" 1",
                    &printed),
              0)
        << printed;
    EXPECT_EQ(printed, "Подключение прибора, требования к оборудованию.\n");

    // Cancel asks with No as the default; No keeps the page.
    ASSERT_EQ(Drive(L"press cancel ; msgbox ; screenshot " + Shot("cancel_question") +
                        L" ; answer no ; sleep 300 ; page",
                    &printed),
              0)
        << printed;
    EXPECT_NE(printed.find("text: Вы действительно хотите завершить программу?\n"), std::string::npos)
        << printed;
    EXPECT_NE(printed.find("caption: Загрузчик прошивки\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find("buttons: 6=&Да 7=&Нет\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find("default: 7\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find("1\tПодключение прибора\n"), std::string::npos) << printed;

    // Alt+F4 asks the same with Yes as the default; Enter ends the program.
    ASSERT_EQ(Drive(L"alt-f4 ; msgbox ; key enter ; wait-closed", &printed), 0) << printed;
    EXPECT_NE(printed.find("text: Вы действительно хотите завершить программу?\n"), std::string::npos)
        << printed;
    EXPECT_NE(printed.find("default: 6\n"), std::string::npos) << printed;
    EXPECT_FALSE(IsWindow(sheet_));
}

// The driver knows the wizard's pages by the names of its page table.
TEST_F(ZorvaneByCommandLine, WaitsForPagesByTheirNames) {
    std::string printed;
    ASSERT_EQ(Drive(L"wait-page description ; page ; press next ; wait-page connection ; page ; press next ; "
                    L"wait-page settings ; page ; press back ; wait-page connection ; page",
                    &printed),
              0)
        << printed;
    EXPECT_EQ(printed, "0\t" + kTitles[kFirst] + "\n1\t" + kTitles[kEnableDevice] + "\n2\t" +
                           kTitles[kSetupNet] + "\n1\t" + kTitles[kEnableDevice] + "\n");
    EXPECT_EQ(kTitles[kSetupNet], "Настройка интерфейса связи");
}

} // namespace
