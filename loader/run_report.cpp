#include "loader/run_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// A step below this is no converter's cost worth a word: the loader's own answer takes as long.
constexpr double kMinStepMs = 4.0;
// The step USB converters leave the factory with.
constexpr double kUsualTimerMs = 16.0;
constexpr double kUsualTimerSlackMs = 5.0;
// Too few answers tell nothing.
constexpr std::size_t kMinAnswers = 16;

std::string Format(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

} // namespace

double MedianAnswerMs(const std::vector<double>& answer_ms) {
    if (answer_ms.empty())
        return -1.0;
    std::vector<double> sorted = answer_ms;
    std::sort(sorted.begin(), sorted.end());
    const std::size_t n = sorted.size();
    return n % 2 == 1 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2.0;
}

ConverterDelay FindConverterDelay(const std::vector<double>& answer_ms) {
    ConverterDelay delay;
    const std::size_t n = answer_ms.size();
    if (n < kMinAnswers || MedianAnswerMs(answer_ms) < kMinStepMs)
        return delay;
    std::vector<double> sorted = answer_ms;
    std::sort(sorted.begin(), sorted.end());
    // The usual timer: the answers wait for it whenever the record's cycle does not fall in with
    // its steps, so their times spread over one step, around its middle or near its end; each
    // waited about its own time for it.
    if (const double median = MedianAnswerMs(answer_ms);
        std::fabs(median - kUsualTimerMs) <= kUsualTimerSlackMs) {
        delay.found = true;
        delay.step_ms = kUsualTimerMs;
        for (double t : sorted)
            delay.cost_seconds += std::min(t, 2.0 * kUsualTimerMs) / 1000.0;
        return delay;
    }
    // Any other step shows as answers standing on its multiples. The first step: where the
    // quickest answers gather.
    const double low = sorted[n / 10];
    const auto tolerance = [](double step) { return std::max(1.5, 0.15 * step); };
    std::vector<double> first;
    for (double t : sorted)
        if (std::fabs(t - low) <= tolerance(low))
            first.push_back(t);
    const double step = MedianAnswerMs(first);
    if (step < kMinStepMs)
        return delay;
    std::size_t on_grid = 0;
    std::size_t on_first = 0;
    std::size_t on_later = 0;
    double cost_ms = 0.0;
    for (double t : sorted) {
        const double k = std::round(t / step);
        if (k < 1.0 || std::fabs(t - k * step) > tolerance(step))
            continue;
        ++on_grid;
        (k == 1.0 ? on_first : on_later) += 1;
        // An answer heard at a step waited at most that step for the timer.
        cost_ms += std::min(t, step);
    }
    // Answers that fall between the steps were not held by a timer; answers mostly beyond the
    // first step mean the loader's own time is the larger part.
    if (on_grid * 10 < n * 9 || on_first * 2 < n)
        return delay;
    // One value, never on a second step, may as well be the loader's own time.
    if (on_later * 50 < n)
        return delay;
    delay.found = true;
    delay.step_ms = step;
    delay.cost_seconds = cost_ms / 1000.0;
    return delay;
}

std::string ConverterDelayText(const ConverterDelay& delay) {
    char text[512];
    std::snprintf(text, sizeof text,
                  "Преобразователь интерфейса задерживал ответы прибора (шаг %.0f мс), это стоило загрузке "
                  "%.1f с. Задержку убирает настройка порта в диспетчере устройств: \"Параметры порта\" — "
                  "\"Дополнительно\" — \"Время ожидания (Latency Timer)\", 1 мс.",
                  delay.step_ms, delay.cost_seconds);
    return text;
}

std::vector<std::string> RunReportLines(const RunReportFacts& facts) {
    std::vector<std::string> lines;
    const auto add = [&](const char* caption, const std::string& value) {
        if (!value.empty())
            lines.push_back(std::string(caption) + value);
    };
    add("Дата и время: ", facts.when);
    add("Программа: ", facts.program);
    if (!facts.package_device.empty() || !facts.package_version.empty())
        lines.push_back("Пакет прошивки: " + facts.package_device + ", версия " + facts.package_version);
    add("Порт: ",
        facts.port.empty() || facts.port_name.empty() ? facts.port : facts.port + " — " + facts.port_name);
    add("Настройки связи: ", facts.link_settings);
    if (!facts.device_id.empty() || !facts.version_before.empty()) {
        std::string line =
            "Прибор: " + (facts.device_id.empty() ? std::string("не прочитан") : facts.device_id);
        if (!facts.version_before.empty())
            line += ", версия до загрузки " + facts.version_before;
        lines.push_back(line);
    }
    add("Версия после перезапуска: ", facts.version_after);
    if (const UploadStats* upload = facts.upload; upload != nullptr && upload->ran) {
        lines.push_back("Записей отправлено: " + std::to_string(upload->records_sent) + " из " +
                        std::to_string(upload->records_total) +
                        ", повторно отправлено копий: " + std::to_string(upload->copies));
        lines.push_back("Длительность загрузки: " + Format("%.1f с", upload->seconds));
        if (const double median = MedianAnswerMs(upload->answer_ms); median >= 0.0)
            lines.push_back("Медианное время ответа загрузчика: " + Format("%.1f мс", median));
        if (const ConverterDelay delay = FindConverterDelay(upload->answer_ms); delay.found)
            lines.push_back(ConverterDelayText(delay));
    }
    if (!facts.outcome.empty()) {
        std::string outcome = "Итог: " + facts.outcome.front();
        for (std::size_t i = 1; i < facts.outcome.size(); ++i)
            outcome += " " + facts.outcome[i];
        lines.push_back(outcome);
    }
    add("Последняя ошибка: ", facts.last_error);
    return lines;
}

std::string JoinLines(const std::vector<std::string>& lines, const char* line_end) {
    std::string text;
    for (const std::string& line : lines)
        text += line + line_end;
    return text;
}
