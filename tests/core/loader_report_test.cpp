// The report an outcome page copies, and the converter's latency step read from the loader's
// answer times.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "loader/run_report.h"

namespace {

// `count` answer times at `base` milliseconds, spread by up to `jitter` in a fixed pattern.
std::vector<double> Times(std::size_t count, double base, double jitter) {
    // Offsets come from (i * 7) % 11, which runs through 0 to 10 in every eleven steps, so each
    // time lies between base and base + jitter; for example, i = 1 gives base + 0.7 * jitter and i
    // = 2 gives base + 0.3 * jitter.
    std::vector<double> times;
    for (std::size_t i = 0; i < count; ++i)
        times.push_back(base + jitter * static_cast<double>((i * 7) % 11) / 10.0);
    return times;
}

// Each case pairs a list of answer times with whether FindConverterDelay should report a converter
// step; only the first three rows expect one.
TEST(ConverterDelay, FoundOnlyWhereAnswersStandOnATimersSteps) {
    struct Case {
        const char* what;
        std::vector<double> times;
        bool found;
    };
    // Ninety answers between 16.2 and 17.0 ms plus ten between 32.1 and 32.9 ms, about twice the
    // first step.
    std::vector<double> mixed = Times(90, 16.2, 0.8);
    for (double t : Times(10, 32.1, 0.8)) // records that took the loader longer land on the next step
        mixed.push_back(t);
    // Ninety-five answers at 9.0 to 9.6 ms and five at 18.2 to 18.8 ms: the second cluster at
    // twice the first is what makes 9 ms count as a step, while a lone 2 ms or 40 ms cluster in
    // the table below does not.
    std::vector<double> own_time_steps = Times(95, 9.0, 0.6);
    for (double t : Times(5, 18.2, 0.6))
        own_time_steps.push_back(t);
    std::vector<double> spread;
    for (int i = 0; i < 100; ++i)
        spread.push_back(25.0 + 0.3 * i); // a loader whose time grows: 25 to 55 ms
    // Ten answers are expected to be too few even at 16.1 ms, and an empty list gives no step.
    const Case cases[] = {
        {"the usual 16 ms timer", Times(200, 16.1, 0.9), true},
        {"16 ms with a second step", mixed, true},
        {"a 9 ms step shown by a second step", own_time_steps, true},
        {"a fast loader without a converter", Times(200, 0.6, 0.4), false},
        {"a 2 ms step is the loader's own time", Times(200, 2.0, 0.2), false},
        {"one value of 40 ms, no second step: the loader's own", Times(200, 40.0, 1.0), false},
        {"times spread between the steps", spread, false},
        {"too few answers", Times(10, 16.1, 0.5), false},
        {"none", {}, false},
    };
    for (const Case& c : cases) {
        // The case's description goes with any failure, so the failing row can be told apart.
        const ConverterDelay delay = FindConverterDelay(c.times);
        EXPECT_EQ(delay.found, c.found) << c.what;
    }
}

TEST(ConverterDelay, CostIsTheTimeTheAnswersWaitedForTheTimer) {
    // 945 answers between 16.0 and 16.5 ms; the eleven offsets repeat nearly evenly, so the mean
    // is about 16.25 ms.
    const ConverterDelay delay = FindConverterDelay(Times(945, 16.0, 0.5));
    ASSERT_TRUE(delay.found);
    EXPECT_EQ(delay.step_ms, 16.0);
    // The cost is the whole time the answers took: 945 × 16.25 ms ≈ 15.36 s, with 0.3 s allowed
    // either way.
    EXPECT_NEAR(delay.cost_seconds, 945 * 16.25 / 1000.0, 0.3);
    const std::string text = ConverterDelayText(delay);
    EXPECT_NE(text.find("шаг 16 мс"), std::string::npos) << text;
    // The text shows the step in whole milliseconds and the cost rounded to one decimal, 15.36 to
    // 15.4.
    EXPECT_NE(text.find("15.4 с"), std::string::npos) << text;
    // The text also points the user to the device manager.
    EXPECT_NE(text.find("диспетчере устройств"), std::string::npos) << text;
}

TEST(RunReport, OneFactALineAndUnknownFactsLeftOut) {
    UploadStats upload;
    upload.ran = true;
    upload.records_total = 945;
    upload.records_sent = 945;
    upload.copies = 2;
    // 16.44 s is expected to appear as 16.4 s, rounded to one decimal.
    upload.seconds = 16.44;
    // The median of 1, 3 and 2 is 2, printed as 2.0 мс.
    upload.answer_ms = {1.0, 3.0, 2.0};
    RunReportFacts facts;
    facts.when = "17.12.2026 16:09:42";
    facts.program = "Zorvane";
    facts.package_device = "QX470";
    facts.package_version = "1.16";
    facts.port = "COM3";
    facts.port_name = "USB-SERIAL CH340";
    facts.link_settings = "9600 бит/с";
    facts.device_id = "QX470";
    facts.version_before = "1.15";
    facts.upload = &upload;
    facts.outcome = {"Прошивка 1.16 успешно загружена."};
    // No version after restart and no last error are set, so those lines are absent; the port and
    // its name are joined by a dash.
    const std::vector<std::string> expected = {
        "Дата и время: 17.12.2026 16:09:42",
        "Программа: Zorvane",
        "Пакет прошивки: QX470, версия 1.16",
        "Порт: COM3 — USB-SERIAL CH340",
        "Настройки связи: 9600 бит/с",
        "Прибор: QX470, версия до загрузки 1.15",
        "Записей отправлено: 945 из 945, повторно отправлено копий: 2",
        "Длительность загрузки: 16.4 с",
        "Медианное время ответа загрузчика: 2.0 мс",
        "Итог: Прошивка 1.16 успешно загружена.",
    };
    EXPECT_EQ(RunReportLines(facts), expected);

    // After the restart, with an error, a 16 ms converter, and no name for the port.
    facts.version_after = "1.16";
    facts.last_error = "Таймаут при передаче данных (нет связи)";
    // With the port name empty, the port line holds only the port, with no dash.
    facts.port_name.clear();
    // Answers near 16 ms make the report add the converter line.
    upload.answer_ms = Times(100, 16.0, 0.5);
    // The two outcome parts are expected on one report line, separated by a space.
    facts.outcome = {"Не совпадают идентификаторы прошивок!", "Идентификатор: 0x4712"};
    const std::vector<std::string> lines = RunReportLines(facts);
    // Three lines join the ten: the version after restart right after the instrument line, the
    // converter line after the median, and the last error after the outcome.
    ASSERT_EQ(lines.size(), 13u);
    EXPECT_EQ(lines[3], "Порт: COM3");
    EXPECT_EQ(lines[6], "Версия после перезапуска: 1.16");
    EXPECT_NE(lines[10].find("Преобразователь интерфейса задерживал"), std::string::npos);
    EXPECT_EQ(lines[11], "Итог: Не совпадают идентификаторы прошивок! Идентификатор: 0x4712");
    EXPECT_EQ(lines[12], "Последняя ошибка: Таймаут при передаче данных (нет связи)");

    // A pass that never reached the instrument: no upload, no instrument lines.
    RunReportFacts bare;
    bare.when = "17.12.2026 16:09:42";
    bare.outcome = {"Не установлена связь между компьютером и прибором по протоколу TULM!"};
    // With only the time and the outcome set, the report holds just those two lines.
    EXPECT_EQ(RunReportLines(bare).size(), 2u);
    // JoinLines puts the separator after every line, including the last.
    EXPECT_EQ(JoinLines({"a", "b"}, "\r\n"), "a\r\nb\r\n");
}

} // namespace
