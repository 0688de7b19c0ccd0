// The end-to-end driver against a small wizard of its own (driver_fixture.exe) on a private desktop.
#include "tests/support/desktop.h"
#include "tests/support/paths.h"
#include "tools/driver/wizard_driver.h"

#include <gtest/gtest.h>

#include <wincodec.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace wine_test;

class DriverTest : public DesktopTest {
  protected:
    void SetUp() override {
        // Start is wrapped because a fatal failure inside a helper only returns from that helper;
        // without the wrapper, SetUp would go on and wait on a sheet that never started.
        ASSERT_NO_FATAL_FAILURE(Start(L"driver_fixture.exe"));
        // Each test begins only once the first page's header is showing, so no test races the
        // creation of the fixture's first page.
        ASSERT_TRUE(zdriver::WaitPage(sheet_, "Первая страница", kWaitMs));
    }
};

TEST_F(DriverTest, ReadsTheSheetThePageAndTheButtons) {
    EXPECT_EQ(zdriver::FindSheet("Проверка драйвера"), sheet_);
    // A caption that no window has yields nullptr rather than some other sheet.
    EXPECT_EQ(zdriver::FindSheet("Другое окно"), nullptr);
    EXPECT_EQ(zdriver::WindowText(sheet_), "Проверка драйвера");
    EXPECT_EQ(zdriver::CurrentPageIndex(sheet_), 0);
    EXPECT_EQ(zdriver::HeaderTitle(sheet_), "Первая страница");
    EXPECT_EQ(zdriver::HeaderSubtitle(sheet_), "Начало.");
    std::string text;
    // PageText joins the page's lines with "\n", as the expected two-line string shows.
    ASSERT_TRUE(zdriver::PageText(sheet_, &text));
    EXPECT_EQ(text, "Первая строка\nВторая строка");
    EXPECT_TRUE(zdriver::PageTextEnabled(sheet_));

    // The fixture's first page posts Next only.
    ASSERT_TRUE(zdriver::WaitUntil([&] { return !zdriver::GetButton(sheet_, zdriver::Button::Back).enabled; },
                                   kWaitMs));
    // The buttons are read only after Back has turned disabled, because the page's button state
    // arrives by a posted message after the page itself.
    const zdriver::ButtonState back = zdriver::GetButton(sheet_, zdriver::Button::Back);
    const zdriver::ButtonState next = zdriver::GetButton(sheet_, zdriver::Button::Next);
    const zdriver::ButtonState finish = zdriver::GetButton(sheet_, zdriver::Button::Finish);
    const zdriver::ButtonState cancel = zdriver::GetButton(sheet_, zdriver::Button::Cancel);
    EXPECT_TRUE(back.exists && back.visible && !back.enabled);
    EXPECT_TRUE(next.visible && next.enabled);
    // Finish is hidden on the first page, so only its visibility is checked.
    EXPECT_FALSE(finish.visible);
    EXPECT_TRUE(cancel.visible && cancel.enabled);
    // The Wine runs use the Russian locale: comctl32's own labels.
    EXPECT_EQ(back.label, "< &Назад");
    EXPECT_EQ(next.label, "&Далее >");
    EXPECT_EQ(cancel.label, "Отмена");
    // A disabled button is not pressed.
    EXPECT_FALSE(zdriver::Press(sheet_, zdriver::Button::Back, 0));
    // The refused press must not have opened any question.
    EXPECT_EQ(zdriver::FindMessageBox(), nullptr);
}

TEST_F(DriverTest, NextAndBackMoveBetweenPagesAndWaitsKeepTheirTimeLimit) {
    ASSERT_TRUE(zdriver::Press(sheet_, zdriver::Button::Next));
    // The wait matches both the title and the index 1.
    ASSERT_TRUE(zdriver::WaitPage(sheet_, "Вторая страница", kWaitMs, 1));
    ASSERT_TRUE(zdriver::WaitPageText(sheet_, "Текст второй страницы", kWaitMs));
    ASSERT_TRUE(zdriver::Press(sheet_, zdriver::Button::Next));
    ASSERT_TRUE(zdriver::WaitPage(sheet_, "Третья страница", kWaitMs, 2));
    EXPECT_TRUE(zdriver::WaitPageText(sheet_, "Послед", kWaitMs, true));
    // The last page posts Back only; once that has landed, Next is refused.
    ASSERT_TRUE(zdriver::WaitUntil([&] { return !zdriver::GetButton(sheet_, zdriver::Button::Next).enabled; },
                                   kWaitMs));
    // On the last page Next is disabled, so the press is refused.
    EXPECT_FALSE(zdriver::Press(sheet_, zdriver::Button::Next, 0));
    ASSERT_TRUE(zdriver::Press(sheet_, zdriver::Button::Back));
    EXPECT_TRUE(zdriver::WaitPageIndex(sheet_, 1, kWaitMs));

    // A page that does not come, a wrong index and a text that is not shown all time out.
    const ULONGLONG start = GetTickCount64();
    EXPECT_FALSE(zdriver::WaitPage(sheet_, "Нет такой страницы", 300));
    // The right title with the wrong index still fails, because the sheet is on index 1.
    EXPECT_FALSE(zdriver::WaitPage(sheet_, "Вторая страница", 300, 2));
    EXPECT_FALSE(zdriver::WaitPageText(sheet_, "Первая строка", 300));
    EXPECT_EQ(zdriver::WaitMessageBox(300), nullptr);
    // Four failed waits of 300 ms each add up to 1200 ms; a wait that gave up early would bring
    // the total under that.
    EXPECT_GE(GetTickCount64() - start, 1200u);
    // None of the failed waits moved the sheet off the second page.
    EXPECT_EQ(zdriver::HeaderTitle(sheet_), "Вторая страница");
}

// Opening a question, reading it, and answering it by button or by Enter.
enum class Opener { Cancel, Escape, AltF4, CloseCommand };
enum class Reply { Yes, No, Enter };

// text is the expected question, default_id is the box's default button, and ends says whether the
// sheet must disappear after the reply.
struct QuestionCase {
    const char* name;
    Opener opener;
    const char* text;
    int default_id;
    Reply reply;
    bool ends;
};

// Deriving from DriverTest restarts the fixture for each case, so every case opens its question
// from a fresh first page.
class DriverQuestionTest : public DriverTest, public ::testing::WithParamInterface<QuestionCase> {};

TEST_P(DriverQuestionTest, FindsReadsAndAnswersTheMessageBox) {
    const QuestionCase& c = GetParam();
    // The question is opened from page 1 so that a reply which keeps the wizard can be checked
    // against an unchanged index.
    ASSERT_TRUE(zdriver::Press(sheet_, zdriver::Button::Next));
    ASSERT_TRUE(zdriver::WaitPageIndex(sheet_, 1, kWaitMs));

    switch (c.opener) {
    case Opener::Cancel:
        ASSERT_TRUE(zdriver::Press(sheet_, zdriver::Button::Cancel));
        break;
    case Opener::Escape:
        ASSERT_TRUE(zdriver::Key(sheet_, VK_ESCAPE));
        break;
    case Opener::AltF4:
        ASSERT_TRUE(zdriver::AltF4(sheet_));
        break;
    case Opener::CloseCommand:
        ASSERT_TRUE(zdriver::Close(sheet_));
        break;
    }
    // The sheet's process id limits the message-box search to boxes of that process.
    DWORD pid = 0;
    GetWindowThreadProcessId(sheet_, &pid);
    HWND box = zdriver::WaitMessageBox(kWaitMs, pid);
    ASSERT_NE(box, nullptr);
    // A different process id finds nothing, which shows that the search really filters by process.
    EXPECT_EQ(zdriver::FindMessageBox(pid + 1), nullptr);
    zdriver::MessageBoxInfo info;
    ASSERT_TRUE(zdriver::ReadMessageBox(box, &info));
    EXPECT_EQ(info.caption, "Проверка драйвера");
    EXPECT_EQ(info.text, c.text);
    ASSERT_EQ(info.buttons.size(), 2u);
    EXPECT_EQ(info.buttons[0].id, IDYES);
    EXPECT_EQ(info.buttons[0].label, "&Да");
    EXPECT_EQ(info.buttons[1].id, IDNO);
    EXPECT_EQ(info.buttons[1].label, "&Нет");
    EXPECT_EQ(info.default_id, c.default_id);
    // IDOK is not one of the box's buttons, so the answer is refused and the box stays open.
    EXPECT_FALSE(zdriver::Answer(box, IDOK));

    switch (c.reply) {
    case Reply::Yes:
        ASSERT_TRUE(zdriver::Answer(box, IDYES));
        break;
    case Reply::No:
        ASSERT_TRUE(zdriver::Answer(box, IDNO));
        break;
    // Enter presses the default button: No for the Cancel question (the wizard stays) and Yes for
    // the close question (the wizard ends).
    case Reply::Enter:
        ASSERT_TRUE(zdriver::Key(box, VK_RETURN));
        break;
    }
    ASSERT_TRUE(zdriver::WaitGone(box, kWaitMs));
    if (c.ends) {
        EXPECT_TRUE(zdriver::WaitGone(sheet_, kWaitMs));
    } else {
        // Given time to end, the wizard is still there on the same page.
        EXPECT_FALSE(zdriver::WaitGone(sheet_, 500));
        EXPECT_EQ(zdriver::CurrentPageIndex(sheet_), 1);
        EXPECT_EQ(zdriver::FindMessageBox(), nullptr);
    }
}

// The lambda gives each case its own name as the test id; gtest accepts only letters, digits and
// underscores there, which every name here uses.
INSTANTIATE_TEST_SUITE_P(
    Questions, DriverQuestionTest,
    ::testing::Values(
        QuestionCase{"CancelEnterAnswersNo", Opener::Cancel, "Завершить работу?", IDNO, Reply::Enter, false},
        QuestionCase{"CancelYesEnds", Opener::Cancel, "Завершить работу?", IDNO, Reply::Yes, true},
        QuestionCase{"EscapeAsksTheCancelQuestion", Opener::Escape, "Завершить работу?", IDNO, Reply::No,
                     false},
        QuestionCase{"AltF4NoStays", Opener::AltF4, "Закрыть окно?", IDYES, Reply::No, false},
        QuestionCase{"AltF4EnterEnds", Opener::AltF4, "Закрыть окно?", IDYES, Reply::Enter, true},
        QuestionCase{"CloseCommandYesEnds", Opener::CloseCommand, "Закрыть окно?", IDYES, Reply::Yes, true}),
    [](const ::testing::TestParamInfo<QuestionCase>& info) { return std::string(info.param.name); });

// A PNG file's pixels, read back with the system's own image decoder (WIC).
struct Image {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> bgr;
    // Returns 0xRRGGBB from the B, G, R bytes; for example, pixel (1,0) reads bytes 3, 4 and 5.
    uint32_t Pixel(uint32_t x, uint32_t y) const {
        const size_t at = (static_cast<size_t>(y) * width + x) * 3;
        return (uint32_t(bgr[at + 2]) << 16) | (uint32_t(bgr[at + 1]) << 8) | bgr[at];
    }
};

// Decodes the first frame, converts it to 24-bit BGR and copies it into image; returns false if
// any step fails, though width and height may already be set when only the copy fails.
bool ReadPng(const std::wstring& path, Image* image) {
    // When COM cannot be initialised here, the function returns before CoUninitialize, so only a
    // successful initialisation is balanced.
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)))
        return false;
    bool ok = false;
    IWICImagingFactory* factory = nullptr;
    IWICBitmapDecoder* decoder = nullptr;
    IWICBitmapFrameDecode* frame = nullptr;
    IWICFormatConverter* converter = nullptr;
    UINT width = 0, height = 0;
    // The && chain stops at the first failing call, leaving the later interface pointers null.
    if (SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_IWICImagingFactory, reinterpret_cast<void**>(&factory))) &&
        SUCCEEDED(factory->CreateDecoderFromFilename(path.c_str(), nullptr, GENERIC_READ,
                                                     WICDecodeMetadataCacheOnDemand, &decoder)) &&
        SUCCEEDED(decoder->GetFrame(0, &frame)) && SUCCEEDED(factory->CreateFormatConverter(&converter)) &&
        SUCCEEDED(converter->Initialize(frame, GUID_WICPixelFormat24bppBGR, WICBitmapDitherTypeNone, nullptr,
                                        0, WICBitmapPaletteTypeCustom)) &&
        SUCCEEDED(converter->GetSize(&width, &height))) {
        image->width = width;
        image->height = height;
        image->bgr.resize(static_cast<size_t>(width) * height * 3);
        // The stride is width*3 with no row padding, matching the packed buffer that Pixel
        // indexes.
        ok = SUCCEEDED(converter->CopyPixels(nullptr, width * 3, static_cast<UINT>(image->bgr.size()),
                                             image->bgr.data()));
    }
    // The objects are released in reverse order of creation, on success and on failure; null
    // pointers are skipped.
    for (IUnknown* object : {static_cast<IUnknown*>(converter), static_cast<IUnknown*>(frame),
                             static_cast<IUnknown*>(decoder), static_cast<IUnknown*>(factory)})
        if (object)
            object->Release();
    CoUninitialize();
    return ok;
}

TEST_F(DriverTest, ScreenshotShowsTheDesktopWithTheSheet) {
    // The directory may already exist; the result is ignored either way.
    CreateDirectoryW(BuildPath("screenshots").c_str(), nullptr);
    const std::wstring path = BuildPath("screenshots/driver_fixture.png");
    // Deleting any older picture first keeps a stale file from passing the test.
    DeleteFileW(path.c_str());
    ASSERT_TRUE(zdriver::Screenshot(path));
    Image image;
    ASSERT_TRUE(ReadPng(path, &image));
    EXPECT_EQ(image.width, 1024u);
    EXPECT_EQ(image.height, 768u);

    // Inside the sheet the picture has the window's many colours; beyond it, the desktop's one.
    RECT rect{};
    ASSERT_TRUE(GetWindowRect(sheet_, &rect));
    // With the sheet ending left of x = 1000, the corner sample at x = 1020 and the one at
    // rect.right + 10 both fall outside it.
    ASSERT_LT(rect.right, 1000);
    std::vector<uint32_t> inside, outside;
    // Every fourth pixel in each direction is sampled: 256 × 192 = 49152 samples.
    for (uint32_t y = 0; y < image.height; y += 4) {
        for (uint32_t x = 0; x < image.width; x += 4) {
            // The strict comparisons leave the sheet's border pixels in the outside set.
            const bool in =
                LONG(x) > rect.left && LONG(x) < rect.right && LONG(y) > rect.top && LONG(y) < rect.bottom;
            (in ? inside : outside).push_back(image.Pixel(x, y));
        }
    }
    // The lambda works on a copy: it sorts, then counts runs of equal values.
    auto distinct = [](std::vector<uint32_t> v) {
        std::sort(v.begin(), v.end());
        return std::unique(v.begin(), v.end()) - v.begin();
    };
    const long outside_colours = distinct(outside);
    EXPECT_GE(distinct(inside), 4);
    // At most one colour is allowed besides the desktop's own.
    EXPECT_LE(outside_colours, 2);
    // The desktop's corner and a point just beyond the sheet's corner must show the same colour.
    EXPECT_EQ(image.Pixel(1020, 764), image.Pixel(rect.right + 10, rect.bottom + 10));
}

TEST_F(DriverTest, CommandLineReportsByExitCodeAndFile) {
    const std::wstring exe = L"\"" + ExeDir() + L"zdriver.exe\" ";
    // A 500 ms limit keeps the deliberately failing waits short.
    const std::wstring on_desktop = exe + L"--desktop " + zdriver::Wide(desktop_) + L" --timeout 500 ";
    const std::wstring out = BuildPath(desktop_ + ".out");

    // Several commands go in one run, separated by " ; ".
    EXPECT_EQ(RunProgram(on_desktop + L"--out \"" + out + L"\" page ; title ; buttons"), 0);
    const std::string printed = ReadFile(out);
    // page prints "index\ttitle", then title prints the title on its own line.
    EXPECT_EQ(printed.substr(0, printed.find("back")), "0\tПервая страница\nПервая страница\n");
    EXPECT_NE(printed.find("back\tshown=yes\tenabled=no"), std::string::npos) << printed;
    // A file with ".rc" appended holds the exit code as text.
    EXPECT_EQ(ReadFile(out + L".rc"), "0\n");

    // Refused, not found and timed out: 1.
    EXPECT_EQ(RunProgram(on_desktop + L"--out \"" + out + L"\" press back"), 1);
    EXPECT_EQ(ReadFile(out + L".rc"), "1\n");
    // The second page never appears, so the wait runs out its 500 ms.
    EXPECT_EQ(RunProgram(on_desktop + L"wait-page \"Вторая страница\""), 1);
    EXPECT_EQ(RunProgram(on_desktop + L"msgbox"), 1);
    EXPECT_EQ(RunProgram(exe + L"--desktop no-such-desktop sheet"), 1);
    // Commands run in order and stop at the first failure.
    EXPECT_EQ(RunProgram(on_desktop + L"press next ; wait-page \"Вторая страница\" 1 ; press next ; "
                                      L"wait-page \"Третья страница\" 2"),
              0);
    // The sheet is on the third page from the previous run; press next is refused there, so press
    // back never runs.
    EXPECT_EQ(RunProgram(on_desktop + L"wait-page \"Третья страница\" ; press next ; press back"), 1);
    EXPECT_EQ(zdriver::CurrentPageIndex(sheet_), 2);

    // Usage: 2, and nothing is done.
    for (const wchar_t* args : {L"", L"fly", L"press", L"press sideways", L"title extra", L"--timeout",
                                L"--colour red sheet", L"page ;", L"sheet ; ; page"})
        EXPECT_EQ(RunProgram(on_desktop + args), 2) << zdriver::Utf8(args);
    // None of the rejected command lines moved the sheet off the third page.
    EXPECT_EQ(zdriver::CurrentPageIndex(sheet_), 2);
    // The output file and its ".rc" file are removed so the next run starts without them.
    DeleteFileW(out.c_str());
    DeleteFileW((out + L".rc").c_str());
}

} // namespace
