/*
 * Implements the Scanner cursor. Each reader of a value looks at the text at the cursor and moves
 * the cursor only when it succeeds, so a caller can try one reading and then another.
 */
#include "core/formats/svg/SvgScanner.h"

#include <charconv>
#include <cmath>

namespace svg {

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

void Scanner::skipSpaces()
{
    while (!atEnd() && isSpace(m_text[m_pos]))
        ++m_pos;
}

void Scanner::skipCommaSpaces()
{
    skipSpaces();
    if (peek() == ',') {
        ++m_pos;
        skipSpaces();
    }
}

// A leading '+' is left out of the text given to from_chars, which does not accept it; a '-' is
// kept. "-.5e3x" reads as -500, with the cursor left before "x". Results that from_chars reports
// as out of range are refused.
bool Scanner::number(double* value)
{
    size_t pos = m_pos;
    const size_t size = m_text.size();
    size_t start = pos;
    if (pos < size && (m_text[pos] == '+' || m_text[pos] == '-')) {
        if (m_text[pos] == '+')
            start = pos + 1;
        ++pos;
    }
    size_t digits = 0;
    while (pos < size && isDigit(m_text[pos])) {
        ++pos;
        ++digits;
    }
    if (pos < size && m_text[pos] == '.') {
        size_t fraction = pos + 1;
        while (fraction < size && isDigit(m_text[fraction]))
            ++fraction;
        // "5." is a number with an empty fraction. A lone "." is not, because digits stays zero.
        if (fraction > pos + 1 || digits > 0) {
            digits += fraction - pos - 1;
            pos = fraction;
        }
    }
    if (digits == 0)
        return false;
    if (pos < size && (m_text[pos] == 'e' || m_text[pos] == 'E')) {
        size_t exponent = pos + 1;
        if (exponent < size && (m_text[exponent] == '+' || m_text[exponent] == '-'))
            ++exponent;
        // An "e" counts as an exponent only when digits follow, so "2em" reads as 2 and leaves
        // "em".
        if (exponent < size && isDigit(m_text[exponent])) {
            while (exponent < size && isDigit(m_text[exponent]))
                ++exponent;
            pos = exponent;
        }
    }
    double parsed = 0;
    const auto [end, error] = std::from_chars(m_text.data() + start, m_text.data() + pos, parsed);
    if (end != m_text.data() + pos)
        return false;
    if (error == std::errc::result_out_of_range || !std::isfinite(parsed))
        return false;
    *value = parsed;
    m_pos = pos;
    return true;
}

bool Scanner::flag(bool* value)
{
    const char c = peek();
    if (c != '0' && c != '1')
        return false;
    *value = c == '1';
    ++m_pos;
    return true;
}

bool Scanner::consume(std::string_view word)
{
    if (m_text.substr(m_pos, word.size()) != word)
        return false;
    m_pos += word.size();
    return true;
}

// Any text after the number makes this fail, so "12px" is refused.
bool parseNumber(std::string_view text, double* value)
{
    Scanner scanner(text);
    scanner.skipSpaces();
    if (!scanner.number(value))
        return false;
    scanner.skipSpaces();
    return scanner.atEnd();
}

} // namespace svg
