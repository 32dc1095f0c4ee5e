// make-man: a manual page from its template, with the option list and the exit statuses taken
// from the program's own option table and --help text, and the keys from the player's key
// table, so that the page and --help agree; also the page's help panel from the same keys.
#include <cctype>
#include <cstdio>
#include <fstream>
#include <span>
#include <sstream>
#include <string>

#include "host/command_line.h"
#include "host/player/keys.h"
#include "host/sdl/options.h"
#include "render/options.h"

namespace {

// Text as roff reads it: backslashes escaped, "--" as two minus signs, and a line that would
// start with a control character made plain.
std::string roff_text(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\\') {
            out += "\\e";
        } else if (c == '-' && (i + 1 < text.size() && text[i + 1] == '-')) {
            out += "\\-\\-";
            ++i;
        } else if (c == '\n') {
            out += ' ';
        } else {
            out += c;
        }
    }
    if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
    return out;
}

// A name in bold: every minus a minus sign.
std::string roff_name(const std::string& name) {
    std::string out;
    for (char c : name) out += c == '-' ? std::string("\\-") : std::string(1, c);
    return out;
}

// A help text as it stands, with a full stop after it.
std::string sentence(const std::string& help) {
    std::string text = roff_text(help);
    if (!text.empty() && text.back() != '.') text += '.';
    return text;
}

// Every row --help lists, in its order: a heading row as a subsection (what it says in
// brackets, as a paragraph under it), an option as a tagged paragraph.
template <class Options>
std::string option_list(std::span<const Option<Options>> table) {
    std::string out;
    for (const Option<Options>& row : table) {
        if (row.name == nullptr) {
            std::string heading = roff_text(row.help);
            if (!heading.empty() && heading.back() == ':') heading.pop_back();
            const size_t bracket = heading.find(" (");
            out += ".SS \"" + heading.substr(0, bracket) + "\"\n";
            if (bracket != std::string::npos) out += heading.substr(bracket + 1) + "\n";
            continue;
        }
        if (row.help == nullptr) continue;
        out += ".TP\n";
        if (row.label != nullptr) {
            out += ".B \"" + roff_name(row.label) + "\"\n";
        } else if (row.value != nullptr) {
            out += ".BI " + roff_name(row.name) + " \" " + roff_text(row.value) + "\"\n";
        } else {
            out += ".B " + roff_name(row.name) + "\n";
        }
        out += sentence(row.help) + "\n";
    }
    return out;
}

// The window's keys as tagged paragraphs.
std::string key_list() {
    std::string out;
    for (const KeyRow* row : rows_for(kWindow)) {
        std::string help = row_help(*row, kWindow, KeyText::Ascii);
        if (!help.empty()) help[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(help[0])));
        out += ".TP\n.B \"" + roff_name(row_keys(*row, kWindow, KeyText::Ascii)) + "\"\n" + sentence(help) + "\n";
    }
    return out;
}

// Text as HTML reads it.
std::string html_text(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '&') {
            out += "&amp;";
        } else if (c == '<') {
            out += "&lt;";
        } else if (c == '>') {
            out += "&gt;";
        } else {
            out += c;
        }
    }
    return out;
}

// The page's help panel: a table row for each of the page's keys.
std::string page_keys() {
    std::string out;
    for (const KeyRow* row : rows_for(kPage)) {
        out += "      <tr><th>" + html_text(row_keys(*row, kPage, KeyText::Utf8)) + "</th><td>" +
               html_text(row_help(*row, kPage, KeyText::Utf8)) + "</td></tr>\n";
    }
    return out;
}

bool write_out(const char* path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) {
        std::fprintf(stderr, "make-man: cannot write %s\n", path);
        std::remove(path);
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "page-keys") return write_out(argv[2], page_keys()) ? 0 : 1;
    if (argc != 4) {
        std::fprintf(stderr, "usage: make-man intro|intro-render TEMPLATE OUT, or make-man page-keys OUT\n");
        return 2;
    }
    const std::string program = argv[1];
    std::string options, statuses, keys;
    if (program == "intro") {
        options = option_list(intro_option_table());
        statuses = intro_exit_statuses();
        keys = key_list();
    } else if (program == "intro-render") {
        options = option_list(render_option_table());
        statuses = render_exit_statuses();
    } else {
        std::fprintf(stderr, "make-man: no program %s\n", argv[1]);
        return 2;
    }
    std::ifstream in(argv[2]);
    if (!in) {
        std::fprintf(stderr, "make-man: cannot read %s\n", argv[2]);
        return 1;
    }
    std::ostringstream page;
    std::string line;
    int filled = 0, wanted = keys.empty() ? 2 : 3;
    while (std::getline(in, line)) {
        if (line == "@OPTIONS@") {
            page << options;
            ++filled;
        } else if (line == "@EXIT_STATUS@") {
            // Unhyphenated, so that the page reads word for word as --help does.
            page << ".nh\n" << sentence(statuses) << "\n.hy\n";
            ++filled;
        } else if (line == "@KEYS@" && !keys.empty()) {
            page << keys;
            ++filled;
        } else {
            page << line << "\n";
        }
    }
    if (filled != wanted) {
        std::fprintf(stderr, "make-man: %s lacks @OPTIONS@, @EXIT_STATUS@%s\n", argv[2],
                     keys.empty() ? "" : " or @KEYS@");
        return 1;
    }
    return write_out(argv[3], page.str()) ? 0 : 1;
}
