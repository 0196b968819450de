#pragma once

#include <string_view>

namespace svg {

// A cursor over attribute text (UTF-8) for the SVG micro-syntaxes: numbers,
// flags, comma-or-space separators. Numbers follow the SVG grammar: an
// optional sign, digits with an optional fraction, an optional exponent
// ("1.5.5" reads as 1.5 then .5; "1e" stops before the "e").
class Scanner {
public:
    explicit Scanner(std::string_view text) : m_text(text) {}

    bool atEnd() const { return m_pos >= m_text.size(); }
    char peek() const { return atEnd() ? '\0' : m_text[m_pos]; }
    void advance(size_t count = 1) { m_pos += count; }
    size_t position() const { return m_pos; }
    std::string_view rest() const { return m_text.substr(m_pos); }

    void skipSpaces();
    // Skips spaces, at most one comma, then spaces again.
    void skipCommaSpaces();
    // Reads one number; false (cursor unmoved) when none stands here.
    bool number(double* value);
    // Reads an arc flag: a single "0" or "1", which may run into what follows.
    bool flag(bool* value);
    // Consumes `word` when it stands here (case-sensitive).
    bool consume(std::string_view word);

    static bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

private:
    std::string_view m_text;
    size_t m_pos = 0;
};

// Parses a whole text as one number surrounded by optional spaces.
bool parseNumber(std::string_view text, double* value);

} // namespace svg
