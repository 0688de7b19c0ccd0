// The wizard as the tests under Wine see it: its pages in sheet order with their header titles,
// its questions, and how long the tests wait for it.
#pragma once

namespace wine_test {

// A wizard program on a fresh desktop shows its sheet within this time, on a busy machine too.
inline constexpr int kStartMs = 30000;
// A page change, a button state, a message box: posted changes that arrive within this time.
inline constexpr int kWaitMs = 5000;

// The pages in sheet order.
enum PageIndex {
    kFirst,
    kEnableDevice,
    kSetupNet,
    kBeginDown,
    kLoading,
    kEndLoading,
    kCancelLoading,
    kNoCarrier,
    kNoLoading,
    kNoCarrierLoad
};

// Header titles of the pages, in sheet order (two pages share "Отсутствие связи": tell them apart
// by their index).
inline const char* const kTitles[] = {"Описание программы Zorvane",
                                      "Подключение прибора",
                                      "Настройка интерфейса связи",
                                      "Начало загрузки прошивки",
                                      "Загрузка прошивки",
                                      "Загрузка прошивки завершена",
                                      "Загрузка прошивки прервана пользователем",
                                      "Отсутствие связи",
                                      "Загрузка прошивки невозможна",
                                      "Отсутствие связи"};

// The wizard's questions.
inline const char kQueryClose[] = "Вы действительно хотите завершить программу?";
inline const char kQueryInterrupt[] =
    "Прерывание загрузки приведет к неработоспособности прибора.\nПрервать загрузку?";

} // namespace wine_test
