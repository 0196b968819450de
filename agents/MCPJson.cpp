#include "agents/MCPJson.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <charconv>

namespace MCPJson {

namespace {

// Steps over JSON text that a reader has accepted; it only finds where values end.
struct Scanner {
    const QByteArray& text;
    qsizetype at = 0;

    bool more() const { return at < text.size(); }
    char peek() const { return text.at(at); }
    void space()
    {
        while (more() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r'))
            ++at;
    }
    // A string starting at its opening quote.
    bool string()
    {
        for (++at; more();) {
            const char c = text.at(at++);
            if (c == '\\')
                ++at;
            else if (c == '"')
                return true;
        }
        return false;
    }
    bool value()
    {
        space();
        if (!more())
            return false;
        if (peek() == '"')
            return string();
        if (peek() != '{' && peek() != '[') {
            while (more() && !QByteArrayView(",}] \t\n\r").contains(peek()))
                ++at;
            return true;
        }
        qsizetype depth = 0;
        while (more()) {
            const char c = peek();
            if (c == '"') {
                if (!string())
                    return false;
                continue;
            }
            ++at;
            if (c == '{' || c == '[')
                ++depth;
            else if ((c == '}' || c == ']') && --depth == 0)
                return true;
        }
        return false;
    }
};

QString keyOf(const QByteArray& quoted)
{
    if (!quoted.contains('\\'))
        return QString::fromUtf8(quoted.mid(1, quoted.size() - 2));
    return QJsonDocument::fromJson('[' + quoted + ']').array().at(0).toString();
}

// The JSON text of a value, compact.
QByteArray jsonText(const QJsonValue& value)
{
    const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Whether `token` is a JSON number that a double cannot hold. Malformed tokens are not:
// the reader refuses them anyway.
bool outOfRange(QByteArrayView token)
{
    const char* end = token.data() + token.size();
    double value = 0;
    const std::from_chars_result read = std::from_chars(token.data(), end, value);
    return read.ec == std::errc::result_out_of_range && read.ptr == end;
}

} // namespace

std::optional<Span> memberSpan(const QByteArray& json, const QString& name)
{
    Scanner scan{json};
    scan.space();
    if (!scan.more() || scan.peek() != '{')
        return std::nullopt;
    ++scan.at;
    std::optional<Span> found;
    for (;;) {
        scan.space();
        if (!scan.more())
            return std::nullopt;
        if (scan.peek() == '}')
            return found;
        const qsizetype keyStart = scan.at;
        if (scan.peek() != '"' || !scan.string())
            return std::nullopt;
        const QString key = keyOf(json.mid(keyStart, scan.at - keyStart));
        scan.space();
        if (!scan.more() || scan.peek() != ':')
            return std::nullopt;
        ++scan.at;
        scan.space();
        const qsizetype valueStart = scan.at;
        if (!scan.value())
            return std::nullopt;
        if (key == name)
            found = Span{valueStart, scan.at - valueStart};
        scan.space();
        if (scan.more() && scan.peek() == ',')
            ++scan.at;
        else if (!scan.more() || scan.peek() != '}')
            return std::nullopt;
    }
}

std::optional<QByteArray> memberText(const QByteArray& json, const QString& name)
{
    const std::optional<Span> span = memberSpan(json, name);
    if (!span)
        return std::nullopt;
    return json.mid(span->start, span->length);
}

QList<Span> outOfRangeNumbers(const QByteArray& json)
{
    QList<Span> found;
    Scanner scan{json};
    while (scan.more()) {
        const char c = scan.peek();
        if (c == '"') {
            if (!scan.string())
                break;
            continue;
        }
        if (c != '-' && !isDigit(c)) {
            ++scan.at;
            continue;
        }
        const qsizetype start = scan.at;
        while (scan.more() && (isDigit(scan.peek()) || QByteArrayView("+-.eE").contains(scan.peek())))
            ++scan.at;
        const Span span{start, scan.at - start};
        if (outOfRange(QByteArrayView(json).sliced(span.start, span.length)))
            found.append(span);
    }
    return found;
}

Reading readRequest(const QByteArray& body)
{
    const QByteArray text = QString::fromUtf8(body).toUtf8();
    QJsonParseError error;
    QJsonDocument document = QJsonDocument::fromJson(text, &error);
    if (error.error == QJsonParseError::NoError) {
        if (!document.isObject())
            return {};
        Request request{document.object()};
        const QJsonValue id = request.object.value(QLatin1String("id"));
        if (!id.isUndefined()) {
            // A number goes back with its own digits, which a double may not hold (past 2^53).
            const std::optional<QByteArray> raw = id.isDouble() ? memberText(text, QStringLiteral("id")) : std::nullopt;
            request.id = raw ? *raw : jsonText(id);
        }
        return {request};
    }
    if (error.error != QJsonParseError::IllegalNumber)
        return {};
    // Valid JSON, as far as the reader went, but for numbers a double cannot hold: read
    // again with each of them as 0, so that what else is wrong still shows.
    const QList<Span> numbers = outOfRangeNumbers(text);
    if (numbers.isEmpty())
        return {};
    // Built in one pass: replacing them in place moves the rest of the text once for
    // each, which a body full of them makes quadratic.
    QByteArray readable;
    readable.reserve(text.size());
    qsizetype from = 0;
    for (const Span& span : numbers) {
        readable.append(QByteArrayView(text).sliced(from, span.start - from));
        readable.append('0');
        from = span.start + span.length;
    }
    readable.append(QByteArrayView(text).sliced(from));
    document = QJsonDocument::fromJson(readable, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return {};
    // An id is only echoed, so it may be any number; elsewhere the tool would get another
    // number than the one sent.
    const std::optional<Span> id = memberSpan(text, QStringLiteral("id"));
    const bool onlyTheId = id && std::all_of(numbers.begin(), numbers.end(), [&](const Span& span) { return id->contains(span); });
    if (!onlyTheId)
        return {std::nullopt, Unread::numberOutOfRange};
    return {Request{document.object(), text.mid(id->start, id->length)}};
}

} // namespace MCPJson
