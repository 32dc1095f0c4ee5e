// The programs' command-line kit: a table of options from which the arguments are read and
// --help is written, and the values more than one program reads (seconds, WxH, scene names).
#pragma once

#include <cstdint>
#include <span>
#include <string>

// A program's options are one table of rows, each row one option (or one heading of --help):
//
//     const Option<RenderOptions> kRows[] = {
//         {nullptr, nullptr, "Output (at least one; each once):"},
//         {"--wav", "FILE.wav", "the sound as the show plays it", set_path<&RenderOptions::wav_path>,
//          nullptr, true},
//         {"--quiet", nullptr, "no progress bar", set_flag<&RenderOptions::quiet>},
//     };
//
// To add an option: give the program's options struct a field (defaulting to the option's
// absence), add a row where --help is to list it, and write the handler (or use one of the
// small ones below). A handler stores the value, or returns false with the reason, which
// parse_options turns into "bad --name 'value': reason". Checks that involve more than one
// option belong after parse_options, in the program. The tables are reachable from outside
// (intro_option_table(), render_option_table()), so that a build step or a test can write the
// option lists of the manual pages from the same rows as --help.
//
// Nothing here throws or catches: the web host builds without exceptions.
template <class Options>
struct Option {
    // "--data"; nullptr in a heading row.
    const char* name;
    // The value's name in --help ("DIR"); nullptr when the option is a flag and takes none.
    const char* value;
    // Beside the name in --help; each '\n' starts a line under the first. In a heading row,
    // the heading (a blank line comes before it). nullptr: --help does not list the row (an
    // alias, or an option another row's label shows).
    const char* help;
    // Stores the value; false with the reason when it is bad. nullptr in a row that only
    // describes another row's option (a second form of its value), and in a heading.
    bool (*handle)(Options& options, const std::string& value, std::string& reason) = nullptr;
    // What --help shows in place of "name value" ("--help, --version").
    const char* label = nullptr;
    // Given twice is an error.
    bool once = false;
};

// Splits "--name=value" into arg "--name" and value; true when the argument carried a value.
// Any other argument is left as it is.
bool split_option(std::string& arg, std::string& value);

// "WIDTHxHEIGHT" in plain digits, each side from 1 to its largest; width and height are set
// only when the text is good.
bool parse_wxh(const std::string& text, int max_width, int max_height, int& width, int& height);

// "12", "0.5", ".5", "3.000000001": seconds as whole nanoseconds, exactly. False when the text
// is not a plain non-negative decimal with at most nine digits on each side of the point.
bool parse_seconds(const std::string& text, uint64_t& ns);

// A time as seconds (parse_seconds) or as minutes and seconds, "1:30" or "1:30.25": the
// minutes plain digits (at most seven), the seconds two digits from 00 to 59 with the same
// decimals as parse_seconds. ns is set only when the text is good.
bool parse_time(const std::string& text, uint64_t& ns);

// The scene of that name (kSceneNames) as its number, or -1.
int scene_number(const std::string& name);

// One row of --help's option list: "  name value" in a column of 18, then the help's lines.
void append_option_help(std::string& out, const char* name, const char* value, const char* help, const char* label);

// --help's option list from a table: the headings and the listed rows in table order.
template <class Options>
std::string option_help(std::span<const Option<Options>> table) {
    std::string out;
    for (const Option<Options>& row : table) {
        if (row.name == nullptr) {
            out += '\n';
            out += row.help;
            out += '\n';
        } else if (row.help != nullptr) {
            append_option_help(out, row.name, row.value, row.help, row.label);
        }
    }
    return out;
}

// Reads argv[1..] against the table: "--name value" or "--name=value" for an option with a
// value, "--name" alone for a flag. False with a one-line message at the first bad argument.
template <class Options>
bool parse_options(std::span<const Option<Options>> table, int argc, const char* const* argv, Options& options,
                   std::string& error) {
    std::string seen = std::string(table.size(), '\0');
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::string value;
        const bool has_value = split_option(arg, value);
        size_t row = 0;
        while (row < table.size() && (table[row].handle == nullptr || arg != table[row].name)) ++row;
        if (row == table.size()) {
            error = "unknown option " + arg;
            return false;
        }
        const Option<Options>& option = table[row];
        if (option.value != nullptr && !has_value) {
            if (i + 1 >= argc) {
                error = arg + " needs a value";
                return false;
            }
            value = argv[++i];
        } else if (option.value == nullptr && has_value) {
            error = arg + " takes no value";
            return false;
        }
        std::string reason;
        if (!option.handle(options, value, reason)) {
            error = "bad " + arg + " '" + value + "': " + reason;
            return false;
        }
        if (option.once && seen[row] != 0) {
            error = arg + " is given twice";
            return false;
        }
        seen[row] = 1;
    }
    return true;
}

// Small handlers for the common rows: a flag that sets a bool, and a path that must not be empty.
template <class Member>
struct MemberOf;
template <class Owner, class Type>
struct MemberOf<Type Owner::*> {
    using Class = Owner;
};

template <auto field, bool to = true>
bool set_flag(typename MemberOf<decltype(field)>::Class& options, const std::string&, std::string&) {
    options.*field = to;
    return true;
}

template <auto field>
bool set_path(typename MemberOf<decltype(field)>::Class& options, const std::string& value, std::string& reason) {
    if (value.empty()) {
        reason = "an empty path";
        return false;
    }
    options.*field = value;
    return true;
}
