// make-man: a manual page from its template, with the option list and the exit statuses taken
// from the program's own option table and --help text, so that the page and --help agree.
#include <cstdio>
#include <fstream>
#include <span>
#include <sstream>
#include <string>

#include "host/command_line.h"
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

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: make-man intro|intro-render TEMPLATE OUT\n");
        return 2;
    }
    const std::string program = argv[1];
    std::string options, statuses;
    if (program == "intro") {
        options = option_list(intro_option_table());
        statuses = intro_exit_statuses();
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
    int filled = 0;
    while (std::getline(in, line)) {
        if (line == "@OPTIONS@") {
            page << options;
            ++filled;
        } else if (line == "@EXIT_STATUS@") {
            // Unhyphenated, so that the page reads word for word as --help does.
            page << ".nh\n" << sentence(statuses) << "\n.hy\n";
            ++filled;
        } else {
            page << line << "\n";
        }
    }
    if (filled != 2) {
        std::fprintf(stderr, "make-man: %s lacks @OPTIONS@ or @EXIT_STATUS@\n", argv[2]);
        return 1;
    }
    std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
    out << page.str();
    out.close();
    if (!out) {
        std::fprintf(stderr, "make-man: cannot write %s\n", argv[3]);
        std::remove(argv[3]);
        return 1;
    }
    return 0;
}
