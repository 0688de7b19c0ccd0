/*
 * Answers questions about the rate table kLineRates: whether a rate is known, and the listed
 * rates, whose positions are loader codes. Each call rebuilds the listed vector from the table.
 */
#include "serial/line_rates.h"

bool IsLineRate(std::uint32_t baud) {
    for (const LineRate& rate : kLineRates)
        if (rate.baud == baud)
            return true;
    return false;
}

std::vector<std::uint32_t> ListedRates() {
    std::vector<std::uint32_t> rates;
    for (const LineRate& rate : kLineRates)
        if (rate.listed)
            rates.push_back(rate.baud);
    return rates;
}

std::uint32_t RateOfLoaderCode(unsigned code) {
    const std::vector<std::uint32_t> rates = ListedRates();
    // Unlisted rates take no code, so code 6 gives 9600 and code 11 gives 57600.
    return code < rates.size() ? rates[code] : 0;
}

std::string ListedRatesText(char separator, unsigned first) {
    const std::vector<std::uint32_t> rates = ListedRates();
    std::string text;
    // A `first` past the list yields an empty text.
    for (std::size_t code = first; code < rates.size(); ++code) {
        if (!text.empty())
            text += separator;
        text += std::to_string(rates[code]);
    }
    return text;
}
