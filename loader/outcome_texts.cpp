/*
 * Turns an outcome's RT_RTF text id into plain lines: kTexts holds each text's lines with
 * placeholder tokens, OutcomeTextLines copies the lines of the matching entries and fills the
 * tokens from the package header and the run's facts, and HasOutcomeText answers whether an id has
 * an entry at all.
 */
#include "loader/outcome_texts.h"

#include <cstdio>
#include <string_view>

#include "res/ids_texts.h"

namespace {

// One text: its RT_RTF id and its lines in order, the first being the headline.
struct TextLines {
    int id;
    std::vector<const char*> lines;
};

// The texts' own words; tabs between a caption and its value are a single space here.
const TextLines kTexts[] = {
    {IDR_RTF_135,
     {"Не совпадают идентификаторы прошивок!", "Идентификатор прошивки подключенного прибора: <dev>",
      "Идентификатор загружаемой прошивки: <dev1>"}},
    {IDR_RTF_141, {"Не установлена связь между компьютером и прибором по протоколу TULM!"}},
    {IDR_RTF_142, {"Не удалось считать идентификатор прибора!"}},
    {IDR_RTF_143, {"Не удалось считать версию прибора!"}},
    {IDR_RTF_151, {"Загрузка прошивки прервана пользователем"}},
    {IDR_RTF_152, {"Прошивка <ver> успешно загружена."}},
    {IDR_RTF_157,
     {"Не совпадают идентификаторы прошивок!", "Идентификатор прошивки подключенного прибора: <DEV_VERSION>",
      "Идентификатор загружаемой прошивки: <DEV_VERSION1>"}},
    {IDR_RTF_158,
     {"Прошивки не совместимы!", "Идентификатор прошивки подключенного прибора: <LOADER_VER>",
      "Идентификатор загружаемой прошивки: <LOADER_VER1>"}},
    {IDR_RTF_159, {"Не совпадает контрольная сумма!"}},
    {IDR_RTF_160, {"Не установлена связь между прибором и компьютером!"}},
    {IDR_RTF_190,
     {"Загрузчик прибора ответил больше раз, чем ему были посланы записи!",
      "Нельзя установить, какие записи прошивки он принял, поэтому прошивка не считается загруженной. Прибор "
      "остался в режиме загрузчика."}},
    {IDR_RTF_195,
     {"Загрузка прошивки прервана: компьютер перешёл в спящий режим.",
      "Прибор ожидает прошивку в режиме загрузчика. Загрузку прошивки необходимо повторить сначала."}},
    {IDR_RTF_186,
     {"Не удалось открыть порт. Возможно порт занят. Выберите другой порт или закройте приложения, которые "
      "могут его использовать."}},
    {IDR_RTF_210,
     {"Потеряна связь с преобразователем интерфейса!",
      "Преобразователь отключен от компьютера или перестал работать во время загрузки прошивки. Прошивка не "
      "загружена."}},
};

// Four hex digits at least, with a 0x prefix: 0x12 gives "0x0012", 0x1A2B gives "0x1A2B"; the
// 16-byte buffer holds any 32-bit value.
std::string Hex4(unsigned value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%04X", value);
    return text;
}

// Replaces only the first occurrence of the token; a line without it is left unchanged.
void Replace(std::string& line, std::string_view token, const std::string& value) {
    const std::size_t at = line.find(token);
    if (at != std::string::npos)
        line.replace(at, token.size(), value);
}

} // namespace

std::vector<std::string> OutcomeTextLines(int text_id, const PackageHeader& header,
                                          const OutcomeFacts& facts) {
    std::vector<std::string> lines;
    // The whole table is scanned without stopping at a match, so every entry with this id adds its
    // lines; each id appears once in kTexts.
    for (const TextLines& text : kTexts) {
        if (text.id != text_id)
            continue;
        for (const char* line : text.lines) {
            std::string filled = line;
            // Each token is tried on every line, whichever text it belongs to. "<dev>" does not
            // match inside "<dev1>", nor "<DEV_VERSION>" inside "<DEV_VERSION1>", because the
            // closing bracket differs.
            Replace(filled, "<ver>", header.FirmwareVersionText());
            Replace(filled, "<dev1>", header.DeviceIdText());
            Replace(filled, "<dev>", facts.device_id);
            Replace(filled, "<DEV_VERSION1>", Hex4(header.firmware_id));
            Replace(filled, "<DEV_VERSION>", Hex4(facts.identity.firmware_id));
            Replace(filled, "<LOADER_VER1>", Hex4(header.loader_version));
            Replace(filled, "<LOADER_VER>", Hex4(facts.identity.loader_version));
            lines.push_back(std::move(filled));
        }
    }
    // Empty when no entry has this id.
    return lines;
}

bool HasOutcomeText(int text_id) {
    for (const TextLines& text : kTexts)
        if (text.id == text_id)
            return true;
    return false;
}
