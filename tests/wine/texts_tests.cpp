// The wizard's RT_RTF texts: each resource streams into a rich edit control with exactly its text
// and the common formatting (font, size, colour, bold headline and tokens, diamond list items).
#include "resource.h"
#include "tests/support/rich_text.h"
#include "tools/driver/wizard_driver.h"

#include <richedit.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Expected texts, paragraphs separated by "\n"; "**" opens and closes a bold run. A list item
// starts with the Wingdings "v" and a tab; a letter of a symbol font reads back as U+F000 plus its
// code, so the diamond is U+F076 in the control's text.
struct TextCase {
    // Resource id of one RT_RTF text; FindText looks it up by this number under the string type
    // name "RT_RTF" in Russian.
    int id;
    // Expected control text in the marking above; Unmark turns it into the plain UTF-16 text and a
    // bold flag per character. Placeholders such as <ver> or <MM:CC> must appear literally,
    // because the resource is streamed unchanged, with nothing substituted into it.
    const char* marked;
};

// One case per RT_RTF resource; INSTANTIATE_TEST_SUITE_P below turns each into its own test named
// after its id.
const TextCase kTexts[] = {
    {IDR_RTF_135, "**Не совпадают идентификаторы прошивок!**\n"
                  "\n"
                  "Идентификатор прошивки подключенного прибора: **<dev>**\n"
                  "Идентификатор загружаемой прошивки: **<dev1>**"},
    {IDR_RTF_141,
     "**Не установлена связь между компьютером и прибором по протоколу TULM!**\n"
     "\n"
     "\uF076\tНажмите кнопку \"Назад\" для проверки правильности подключения и установки сетевых "
     "параметров обмена.\n"
     "\uF076\tНажмите кнопку \"Вперед\", если известно, что у прибора сбой программы, и Zorvane не "
     "может связаться по протоколу TULM."},
    {IDR_RTF_142, "**Не удалось считать идентификатор прибора!**"},
    {IDR_RTF_143, "**Не удалось считать версию прибора!**"},
    {IDR_RTF_148, "Версия прошивки прибора: **<ver>**.\n"
                  "Версия загружаемой прошивки: **<LOADER_VER>**.\n"
                  "Ожидаемое время загрузки: **<MM:CC>**\n"
                  "\n"
                  "**Внимание! При прерывании процесса (пропадание питания, обрыв связи и/или др.) загрузку "
                  "прошивки необходимо повторить сначала.**"},
    {IDR_RTF_151, "\n"
                  "\uF076\tНажмите кнопку \"Повторить\" для загрузки прошивки в другой прибор.\n"
                  "\uF076\tНажмите кнопку \"Выход\" для завершения работы программы Zorvane."},
    {IDR_RTF_152, "**Прошивка <ver> успешно загружена.**\n"
                  "\n"
                  "\n"
                  "\uF076\tНажмите кнопку \"Повторить\" для загрузки прошивки в другой прибор.\n"
                  "\uF076\tНажмите кнопку \"Выход\" для завершения работы программы Zorvane."},
    {IDR_RTF_157, "**Не совпадают идентификаторы прошивок!**\n"
                  "\n"
                  "Идентификатор прошивки подключенного прибора:\t**<DEV_VERSION>**\n"
                  "Идентификатор загружаемой прошивки:\t\t**<DEV_VERSION1>**\n"
                  "\n"
                  "Убедитесь, что данная версия программы Zorvane предназначена для подключенного прибора."},
    {IDR_RTF_158, "**Прошивки не совместимы!**\n"
                  "\n"
                  "Идентификатор прошивки подключенного прибора:\t**<LOADER_VER>**\n"
                  "Идентификатор загружаемой прошивки:\t\t**<LOADER_VER1>**\n"
                  "\n"
                  "Убедитесь, что данная версия программы Zorvane предназначена для подключенного прибора."},
    {IDR_RTF_159, "**Не совпадает контрольная сумма!**"},
    {IDR_RTF_160, "**Не установлена связь между прибором и компьютером!**\n"
                  "\n"
                  "\uF076\tНажмите кнопку \"Назад\" для проверки правильности подключения.\n"
                  "\uF076\tНажмите кнопку \"Выход\" для завершения работы программы Zorvane."},
    {IDR_RTF_180,
     "**Внимание! При прерывании процесса загрузки прошивки (пропадание питания, обрыв связи и/или "
     "др.) прибор может перейти в неработоспособное состояние, т.к. предыдущая версия прошивки "
     "будет стерта, а новая не будет установлена.**"},
    {IDR_RTF_183, "**Значения параметров обмена должны совпадать с сетевыми настройками прибора.**"},
    {IDR_RTF_186, "**Не удалось открыть порт. Возможно порт занят. Выберите другой порт или закройте "
                  "приложения, которые могут его использовать.**"},
    {IDR_RTF_190, "**Загрузчик прибора ответил больше раз, чем ему были посланы записи!**\n"
                  "\n"
                  "Нельзя установить, какие записи прошивки он принял, поэтому прошивка не считается "
                  "загруженной. Прибор остался в режиме загрузчика.\n"
                  "\n"
                  "\uF076\tНажмите кнопку \"Повторить\" и загрузите прошивку в прибор заново.\n"
                  "\uF076\tНажмите кнопку \"Выход\" для завершения работы программы Zorvane."},
    {IDR_RTF_195,
     "**Загрузка прошивки прервана: компьютер перешёл в спящий режим.**\n"
     "\n"
     "Прибор ожидает прошивку в режиме загрузчика. Загрузку прошивки необходимо повторить сначала.\n"
     "\n"
     "\uF076\tНажмите кнопку \"Повторить\" для повторной загрузки прошивки в прибор.\n"
     "\uF076\tНажмите кнопку \"Выход\" для завершения работы программы Zorvane."},
    {IDR_RTF_210,
     "**Потеряна связь с преобразователем интерфейса!**\n"
     "\n"
     "Преобразователь отключен от компьютера или перестал работать во время загрузки прошивки. "
     "Прошивка не загружена.\n"
     "\n"
     "\uF076\tПодключите преобразователь и нажмите кнопку \"Повторить\" для повторной загрузки "
     "прошивки. Если прибор не отвечает, нажмите кнопку \"Вперед\" на странице \"Отсутствие связи\".\n"
     "\uF076\tНажмите кнопку \"Выход\" для завершения работы программы Zorvane."},
    {IDR_RTF_225,
     "**Ответы загрузчика прибора нельзя сопоставить с посланными записями!**\n"
     "\n"
     "Вместе с ответами загрузчика пришли байты, которых загрузчик не посылает. Вероятная причина - линия "
     "связи: в линии RS-485 нет резисторов смещения, и при каждой смене направления передачи в ней "
     "появляется лишний байт, или преобразователь интерфейса отвечает вне очереди. Прошивка не считается "
     "загруженной. Прибор остался в режиме загрузчика.\n"
     "\n"
     "\uF076\tПроверьте линию связи и преобразователь, затем нажмите кнопку \"Повторить\" и загрузите "
     "прошивку в прибор заново.\n"
     "\uF076\tНажмите кнопку \"Выход\" для завершения работы программы Zorvane."},
    {IDR_RTF_226,
     "**Не удалось считать идентификатор прибора: линия связи искажает обмен!**\n"
     "\n"
     "Кроме ответов прибора по линии приходят лишние байты: эхо посланных запросов или помехи при каждой "
     "смене направления передачи. Вероятная причина - в линии RS-485 нет резисторов смещения или "
     "преобразователь интерфейса возвращает посланные ему байты.\n"
     "\n"
     "\uF076\tНажмите кнопку \"Назад\" для проверки подключения, преобразователя и параметров обмена.\n"
     "\uF076\tНажмите кнопку \"Выход\" для завершения работы программы Zorvane."},
    {IDR_RTF_220, "**Прошивка <ver> успешно загружена.**\n"
                  "\n"
                  "Прибор перезапущен, версия прошивки **<instrument_ver>**.\n"
                  "\n"
                  "\uF076\tНажмите кнопку \"Повторить\" для загрузки прошивки в другой прибор.\n"
                  "\uF076\tНажмите кнопку \"Выход\" для завершения работы программы Zorvane."},
    {IDR_RTF_221,
     "**Прошивка <ver> успешно загружена.**\n"
     "\n"
     "Прибор не ответил после перезапуска с выбранными параметрами обмена, поэтому версию его прошивки "
     "проверить не удалось. Так бывает, если вместе с прошивкой были загружены заводские настройки: они "
     "могли изменить адрес прибора, скорость обмена или протокол.\n"
     "\n"
     "\uF076\tНажмите кнопку \"Повторить\" для загрузки прошивки в другой прибор.\n"
     "\uF076\tНажмите кнопку \"Выход\" для завершения работы программы Zorvane."},
    {IDR_RTF_222,
     "**Новая прошивка не запустилась!**\n"
     "\n"
     "После перезапуска прибор сообщает прошивку **<dev>** версии **<instrument_ver>**, а загружалась "
     "прошивка **<dev1>** версии **<ver>**.\n"
     "\n"
     "\uF076\tНажмите кнопку \"Повторить\" и загрузите прошивку в прибор заново. Если прибор не отвечает, "
     "нажмите кнопку \"Вперед\" на странице \"Отсутствие связи\".\n"
     "\uF076\tНажмите кнопку \"Выход\" для завершения работы программы Zorvane."},
    {IDR_RTF_223,
     "**Прибор не запустил новую прошивку!**\n"
     "\n"
     "После последней записи прибор не перезапустился: отвечает его загрузчик. Прошивка не установлена, "
     "прибор остался в режиме загрузчика.\n"
     "\n"
     "\uF076\tНажмите кнопку \"Повторить\" и загрузите прошивку в прибор заново. Если прибор не отвечает, "
     "нажмите кнопку \"Вперед\" на странице \"Отсутствие связи\".\n"
     "\uF076\tНажмите кнопку \"Выход\" для завершения работы программы Zorvane."},
    {IDR_RTF_224,
     "**Загрузка прошивки не подтверждена!**\n"
     "\n"
     "Загрузчик не подтвердил приём последней записи прошивки, а после этого прибор не ответил с выбранными "
     "параметрами обмена. Неизвестно, установлена ли новая прошивка.\n"
     "\n"
     "\uF076\tНажмите кнопку \"Повторить\" и загрузите прошивку в прибор заново. Если прибор не отвечает, "
     "нажмите кнопку \"Вперед\" на странице \"Отсутствие связи\".\n"
     "\uF076\tНажмите кнопку \"Выход\" для завершения работы программы Zorvane."},
};

// The plain text of a marked case (as UTF-16, one element per character the control holds) and
// which of its characters are bold.
void Unmark(const char* marked, std::wstring* text, std::vector<bool>* bold) {
    // Collects the text with every "**" marker removed, still as UTF-8 bytes.
    std::string plain;
    // Runs are recorded in UTF-8 byte offsets and converted afterwards: a Cyrillic letter takes
    // two bytes here but one UTF-16 element in the control.
    std::vector<std::pair<size_t, size_t>> runs; // UTF-8 byte ranges
    bool in_bold = false;
    size_t opened = 0;
    for (const char* p = marked; *p; ++p) {
        // Reading p[1] stays inside the string: when p[0] is '*', p[1] is at worst the terminating
        // zero.
        if (p[0] == '*' && p[1] == '*') {
            // A closing marker records the run from where it opened to the current end of the
            // plain text; an opening marker only remembers that start. A last "**" left unclosed
            // records no run, so its text stays not bold.
            if (in_bold)
                runs.push_back({opened, plain.size()});
            else
                opened = plain.size();
            in_bold = !in_bold;
            // Skips the second '*'; the loop's own ++p then moves past it.
            ++p;
        } else {
            plain.push_back(*p);
        }
    }
    *text = zdriver::Wide(plain);
    // One flag per UTF-16 element, all false until a run sets them.
    bold->assign(text->size(), false);
    for (const auto& [begin, end] : runs) {
        // Converts the byte offsets by widening the prefix and taking its length. For "**Не**",
        // plain is 4 bytes and the run is {0, 4}; Wide of those 4 bytes has size 2, so elements 0
        // and 1 are bold.
        const size_t from = zdriver::Wide(plain.substr(0, begin)).size();
        const size_t to = zdriver::Wide(plain.substr(0, end)).size();
        for (size_t i = from; i < to; ++i)
            (*bold)[i] = true;
    }
}

// Data pointer and byte size of a found resource; null and 0 when nothing is found.
struct Resource {
    const char* data = nullptr;
    DWORD size = 0;
};

// Searches the executable's own module (nullptr) with a string type name, not a numeric resource
// type, and asks only for the Russian language.
Resource FindText(int id) {
    HRSRC found =
        FindResourceExW(nullptr, L"RT_RTF", MAKEINTRESOURCEW(id), MAKELANGID(LANG_RUSSIAN, SUBLANG_DEFAULT));
    // An unknown id or a text without a Russian version gives an empty Resource; callers test data
    // against nullptr, as the check with id 999 does.
    if (!found)
        return {};
    HGLOBAL loaded = LoadResource(nullptr, found);
    // The result points straight into the mapped resource, so its data is not zero-terminated and
    // must be read with the size.
    return {static_cast<const char*>(LockResource(loaded)), SizeofResource(nullptr, found)};
}

// All cases of the suite share one rich edit window, created once in SetUpTestSuite and destroyed
// in TearDownTestSuite.
class TextsTest : public ::testing::TestWithParam<TextCase> {
  protected:
    static void SetUpTestSuite() {
        // Loading riched20.dll registers the RichEdit20W class. The return value is not checked;
        // if the window cannot be created, each case fails on ASSERT_NE(window_, nullptr).
        LoadLibraryW(L"riched20.dll");
        // About the size of a page's text area (320 x 140 dialog units) on the face colour.
        window_ = CreateWindowExW(0, L"RichEdit20W", L"",
                                  WS_POPUP | WS_VISIBLE | WS_BORDER | WS_VSCROLL | ES_MULTILINE |
                                      ES_READONLY | ES_AUTOVSCROLL,
                                  40, 40, 500, 240, nullptr, nullptr, nullptr, nullptr);
        // With wParam 0, EM_SETBKGNDCOLOR takes the colour from lParam, here the dialog face
        // colour.
        SendMessageW(window_, EM_SETBKGNDCOLOR, 0, GetSysColor(COLOR_BTNFACE));
    }
    static void TearDownTestSuite() { DestroyWindow(window_); }

    static HWND window_;
};

HWND TextsTest::window_ = nullptr;

// Each case checks the raw document, streams it, compares the control's text, then the format of
// every character and every paragraph, and finally saves a screenshot.
TEST_P(TextsTest, StreamsWithItsTextAndFormatting) {
    const TextCase& c = GetParam();
    ASSERT_NE(window_, nullptr);
    const Resource rtf = FindText(c.id);
    ASSERT_NE(rtf.data, nullptr) << "no RT_RTF resource " << c.id << " in Russian";
    // Built with the explicit size, since the resource bytes carry no terminator.
    const std::string source(rtf.data, rtf.size);
    // rfind with position 0 can match only at the start, so this is a prefix check. The document
    // must declare ANSI with code page 1251, and the loop below requires every byte to be below
    // 0x80, so Cyrillic letters can only appear as escapes.
    EXPECT_EQ(source.rfind("{\\rtf1\\ansi\\ansicpg1251", 0), 0u);
    for (char ch : source)
        ASSERT_TRUE(static_cast<unsigned char>(ch) < 0x80) << "the document is not plain ASCII";

    EXPECT_EQ(wine_test::StreamRtfInto(window_, source), 0u);

    std::wstring expected;
    std::vector<bool> bold;
    Unmark(c.marked, &expected, &bold);
    std::string text;
    // The control's text is read back as UTF-8 and compared with the expected text converted to
    // UTF-8.
    ASSERT_TRUE(zdriver::ControlText(window_, &text));
    ASSERT_EQ(text, zdriver::Utf8(expected));

    // Character positions count a paragraph end as one character, as "\n" does in `expected`.
    for (size_t i = 0; i < expected.size(); ++i) {
        // A paragraph end has no character format of its own to check here.
        if (expected[i] == L'\n')
            continue;
        // Selects exactly character i, so EM_GETCHARFORMAT with SCF_SELECTION reports only its
        // format.
        SendMessageW(window_, EM_SETSEL, i, i + 1);
        CHARFORMAT2W format{};
        format.cbSize = sizeof format;
        SendMessageW(window_, EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
        const bool paragraph_start = i == 0 || expected[i - 1] == L'\n';
        // Only the diamond itself counts as a bullet. The tab after it is not at a paragraph
        // start, so it is checked like ordinary text, in MS Reference Sans Serif with the Russian
        // charset.
        const bool bullet = paragraph_start && expected.compare(i, 2, L"\uF076\t") == 0;
        const std::string where = "text " + std::to_string(c.id) + " character " + std::to_string(i);
        if (bullet) {
            EXPECT_STREQ(format.szFaceName, L"Wingdings") << where;
            EXPECT_EQ(format.bCharSet, SYMBOL_CHARSET) << where;
        } else {
            EXPECT_STREQ(format.szFaceName, L"MS Reference Sans Serif") << where;
            EXPECT_EQ(format.bCharSet, RUSSIAN_CHARSET) << where;
        }
        EXPECT_EQ(format.yHeight, 160) << where; // 8 points in twips
        EXPECT_EQ(format.crTextColor, RGB(0, 0, 0)) << where;
        // CFE_AUTOCOLOR must be clear: the black has to be set explicitly, not taken from the
        // system text colour.
        EXPECT_FALSE(format.dwEffects & CFE_AUTOCOLOR) << where;
        EXPECT_EQ((format.dwEffects & CFE_BOLD) != 0, static_cast<bool>(bold[i])) << where;

        // Paragraph format is read once per paragraph, at its first character, with an empty
        // selection placed there.
        if (paragraph_start) {
            SendMessageW(window_, EM_SETSEL, i, i);
            PARAFORMAT2 para{};
            para.cbSize = sizeof para;
            SendMessageW(window_, EM_GETPARAFORMAT, 0, reinterpret_cast<LPARAM>(&para));
            // A list item hangs its text 360 twips in, where its tab stop is; other paragraphs do not.
            EXPECT_EQ(para.dxStartIndent, 0) << where;
            EXPECT_EQ(para.dxOffset, bullet ? 360 : 0) << where;
            if (bullet) {
                ASSERT_GE(para.cTabCount, 1) << where;
                // In PARAFORMAT2 the low 24 bits of a tab entry hold its position; the higher bits
                // carry alignment and leader, so they are masked off before comparing with 360.
                EXPECT_EQ(para.rgxTabs[0] & 0xFFFFFF, 360) << where;
            }
        }
    }

    // A picture of the text as the control draws it, to look at.
    SendMessageW(window_, EM_SETSEL, 0, 0);
    // Collapsing the selection and redrawing at once makes the capture show the text without the
    // last character highlighted.
    RedrawWindow(window_, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE);
    RECT rect{};
    GetWindowRect(window_, &rect);
    // ZORVANE_BINARY_DIR is a Unix path; the Z: prefix reaches it through the drive that Wine maps
    // to the Unix root by default.
    const std::string dir = std::string(ZORVANE_BINARY_DIR) + "/screenshots";
    // Creates only this one directory level; when it already exists, the call fails and the
    // failure is ignored.
    CreateDirectoryW(zdriver::Wide("Z:" + dir).c_str(), nullptr);
    EXPECT_TRUE(
        zdriver::Screenshot(zdriver::Wide("Z:" + dir + "/texts_" + std::to_string(c.id) + ".png"), &rect));
}

// Names each case after its id, e.g. RtRtf/TextsTest.StreamsWithItsTextAndFormatting/141.
INSTANTIATE_TEST_SUITE_P(RtRtf, TextsTest, ::testing::ValuesIn(kTexts),
                         [](const ::testing::TestParamInfo<TextCase>& info) {
                             return std::to_string(info.param.id);
                         });

TEST(TextsResources, IconAndBitmapsHaveTheirSizes) {
    struct Picture {
        int id;
        UINT type;
        int width, height;
    };
    for (const Picture& p :
         {Picture{IDI_MAIN, IMAGE_ICON, 32, 32}, Picture{IDI_MAIN, IMAGE_ICON, 16, 16},
          Picture{IDB_HEADER, IMAGE_BITMAP, 48, 48}, Picture{IDB_LOADING, IMAGE_BITMAP, 32, 32}}) {
        // Icons are requested at their exact size, so LoadImageW picks that image from the icon
        // group. Bitmaps are requested with 0 x 0, which loads them at their size in the resource.
        const int ask = p.type == IMAGE_ICON ? p.width : 0;
        HANDLE image = LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(p.id), p.type, ask, ask, 0);
        ASSERT_NE(image, nullptr) << p.id;
        if (p.type == IMAGE_ICON) {
            ICONINFO info{};
            // GetIconInfo creates copies of the colour and mask bitmaps, which the caller deletes
            // below.
            ASSERT_TRUE(GetIconInfo(static_cast<HICON>(image), &info));
            BITMAP colour{};
            // The colour bitmap's dimensions are the icon's size, e.g. 16 x 16 for the second
            // case.
            GetObjectW(info.hbmColor, sizeof colour, &colour);
            EXPECT_EQ(colour.bmWidth, p.width);
            EXPECT_EQ(colour.bmHeight, p.height);
            DeleteObject(info.hbmColor);
            DeleteObject(info.hbmMask);
            DestroyIcon(static_cast<HICON>(image));
        } else {
            BITMAP bitmap{};
            GetObjectW(image, sizeof bitmap, &bitmap);
            EXPECT_EQ(bitmap.bmWidth, p.width) << p.id;
            EXPECT_EQ(bitmap.bmHeight, p.height) << p.id;
            DeleteObject(image);
        }
    }
    // The header bitmap keeps its 256 colours in the resource.
    HRSRC header = FindResourceW(nullptr, MAKEINTRESOURCEW(IDB_HEADER), MAKEINTRESOURCEW(2) /* RT_BITMAP */);
    ASSERT_NE(header, nullptr);
    // Read from the raw resource data, which starts with the BITMAPINFOHEADER, rather than from a
    // loaded image.
    const auto* info = static_cast<const BITMAPINFOHEADER*>(LockResource(LoadResource(nullptr, header)));
    EXPECT_EQ(info->biBitCount, 8);
    // An id that is not a text finds nothing.
    EXPECT_EQ(FindText(999).data, nullptr);
}

} // namespace
