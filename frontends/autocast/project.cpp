#include "project.h"

#include <cstdio>
#include <memory>
#include <string_view>

#include "failure.h"
#include "textreader.h"

namespace autocast {

bool read_file_text(const std::string& path, std::string& text) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!f) return false;
    text.clear();
    char buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f.get())) > 0) text.append(buffer, n);
    return std::ferror(f.get()) == 0;
}

namespace {

// The line without its "//" comment and surrounding blanks.
std::string_view code_of(std::string_view line) {
    line = line.substr(0, line.find("//"));
    const std::size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    return line.substr(first, line.find_last_not_of(" \t\r") - first + 1);
}

// Whether a line of the VAR text may begin a declaration: "var" or "const"
// (in lower or upper case, as the fragment scanner reads keywords), or
// nothing but a comment.
bool starts_declaration(std::string_view line) {
    const std::string_view code = code_of(line);
    if (code.empty()) return true;
    const std::size_t end = code.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_0123456789");
    const std::string_view word = code.substr(0, end);
    return word == "var" || word == "VAR" || word == "const" || word == "CONST";
}

// Whether a declaration is still open after the line (it began before or on
// it and no ';' ended it).
bool leaves_declaration_open(std::string_view line, bool open) {
    const std::string_view code = code_of(line);
    if (code.empty()) return open;
    return code.back() != ';';
}

}  // namespace

Project parse_project(std::string text) {
    Project project;
    TextReader r(std::move(text));
    for (const char* word : {"VOS", "PROJECT_vosPFA", "VAR"}) {
        r.skip_separators();
        r.keyword(word);
    }
    // The VAR text runs from its first token up to the start of the first
    // line that, after blank and comment lines, begins with "FA".
    r.skip_separators();
    const std::size_t start = r.position();
    project.var_line = r.line();
    std::size_t cut = start;
    // Without an "FA" line the fault lies where the keyword was meant: the
    // first line that starts no declaration where one must start.
    int misplaced = 0;
    bool open_declaration = false;
    while (!r.begins_with("FA")) {
        const int line = r.line();
        const std::string text = r.rest_of_line();
        if (!misplaced && !open_declaration && !starts_declaration(text)) misplaced = line;
        open_declaration = leaves_declaration_open(text, open_declaration);
        if (r.at_end()) throw FormatError{misplaced ? misplaced : r.line()};
        r.newline();
        cut = r.position();
        r.skip_separators();
    }
    project.var_text = r.text().substr(start, cut - start);
    r.keyword("FA");
    r.skip_separators();
    for (;;) {
        project.automata.push_back(r.rest_of_line());
        if (r.at_end()) break;
        r.newline();
        r.skip_separators();
    }
    return project;
}

Project read_project(const std::string& path) {
    std::string text;
    if (!read_file_text(path, text))
        throw Failure(EXIT_FAILURE_STATUS, format("could not open project file %s\n", path.c_str()));
    try {
        return parse_project(std::move(text));
    } catch (const FormatError& e) {
        throw Failure(EXIT_FAILURE_STATUS, format("project file: error at line number %d", e.line));
    }
}

}  // namespace autocast
