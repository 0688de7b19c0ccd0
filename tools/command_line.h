// The tools' command lines on CLI11: numbers read as decimal, the usage text in the house's words,
// and every usage error ending the program with exit status 2 and a message naming the option.
#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace command_line {

inline constexpr int kRun = -1; // Parse's answer when the command line is sound
inline constexpr int kExitOk = 0;
inline constexpr int kExitUsage = 2;

namespace detail {

inline std::string Normalise(std::string& text, bool hex_allowed) {
    std::size_t i = 0;
    const bool negative = !text.empty() && (text[0] == '-' || text[0] == '+');
    if (negative)
        ++i;
    if (hex_allowed && text.size() > i + 2 && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        std::uint64_t value = 0;
        for (std::size_t j = i + 2; j < text.size(); ++j) {
            const char c = text[j];
            const int digit = c >= '0' && c <= '9'   ? c - '0'
                              : c >= 'a' && c <= 'f' ? c - 'a' + 10
                              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                     : -1;
            if (digit < 0 || value > 0xFFFFFFFFu)
                return "\"" + text + "\" is not a number";
            value = value * 16 + static_cast<unsigned>(digit);
        }
        text = text.substr(0, i) + std::to_string(value);
        return {};
    }
    if (i == text.size())
        return "\"" + text + "\" is not a number";
    for (std::size_t j = i; j < text.size(); ++j)
        if (text[j] < '0' || text[j] > '9')
            return "\"" + text + "\" is not a " + (hex_allowed ? "number" : "decimal number");
    // The library reads a leading 0 as octal: "010" is ten here.
    while (i + 1 < text.size() && text[i] == '0')
        text.erase(i, 1);
    return {};
}

} // namespace detail

// A whole decimal number in [min, max] (a part of a compound value such as "1,2,5-9").
inline bool ParseDecimal(std::string text, long min, long max, long& value) {
    if (!detail::Normalise(text, false).empty() || text.size() > 12)
        return false;
    const long long number = std::stoll(text);
    if (number < min || number > max)
        return false;
    value = static_cast<long>(number);
    return true;
}

// Whole decimal numbers ("010" is ten); give it as the option's transform, before its range.
inline const CLI::Validator Decimal([](std::string& text) { return detail::Normalise(text, false); }, "",
                                    "DECIMAL");
// Decimal or 0x hexadecimal numbers.
inline const CLI::Validator DecimalOrHex([](std::string& text) { return detail::Normalise(text, true); }, "",
                                         "NUMBER");

// The library's usage text with each option's description wrapped to the terminal's 100 columns.
class Formatter : public CLI::Formatter {
  public:
    // The usage line first, then what the program or command does.
    std::string make_description(const CLI::App*) const override { return {}; }
    std::string make_usage(const CLI::App* app, std::string name) const override {
        std::string usage = CLI::Formatter::make_usage(app, name);
        const std::string description = app->get_description();
        return description.empty() ? usage : usage + description + "\n";
    }
    std::string make_option_desc(const CLI::Option* option) const override {
        return Wrap(CLI::Formatter::make_option_desc(option), 100 - get_column_width());
    }
    static std::string Wrap(const std::string& text, std::size_t width) {
        std::string out;
        std::size_t line = 0;
        std::size_t from = 0;
        while (from < text.size()) {
            std::size_t end = text.find_first_of(" \n", from);
            if (end == std::string::npos)
                end = text.size();
            const std::string word = text.substr(from, end - from);
            if (line > 0 && line + 1 + word.size() > width) {
                out += '\n';
                line = 0;
            } else if (line > 0) {
                out += ' ';
                ++line;
            }
            out += word;
            line += word.size();
            if (end < text.size() && text[end] == '\n') {
                out += '\n';
                line = 0;
            }
            from = end + 1;
        }
        return out;
    }
};

// An application whose usage reads "usage: NAME ..." and whose options keep the last of repeated
// values, as the tools' hand-written command lines did.
inline void Prepare(CLI::App& app) {
    auto formatter = std::make_shared<Formatter>();
    formatter->label("Usage", "usage");
    formatter->column_width(26);
    app.formatter(formatter);
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
}

// The usage text of the application or, when one was chosen, of its subcommand; for a subcommand
// itself its usage under the names of the commands above it ("usage: tulm frame ...").
inline std::string Usage(const CLI::App& app) {
    std::string above;
    for (const CLI::App* parent = app.get_parent(); parent != nullptr; parent = parent->get_parent())
        above = parent->get_name() + (above.empty() ? "" : " " + above);
    return app.help(above);
}

// Parses `args` (the words after the program's name). Returns kRun when the command is to run;
// otherwise the exit status: kExitOk after --help (the usage on stdout), kExitUsage after a usage
// error (PROGRAM: the message, and then the usage when `usage_on_error`, on stderr).
inline int Parse(CLI::App& app, std::vector<std::string> args, const std::string& program,
                 bool usage_on_error = true) {
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    try {
        app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        std::cout << Usage(app);
        return kExitOk;
    } catch (const CLI::ParseError& error) {
        std::cerr << program << ": " << error.what();
        if (usage_on_error)
            std::cerr << "\n" << Usage(app);
        else
            std::cerr << " (see --help)\n";
        return kExitUsage;
    }
    return kRun;
}

} // namespace command_line
