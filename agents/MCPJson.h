#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// Reading the JSON text of an agent server request where a JSON reader alone falls short:
// ids echoed with the digits they came with, and numbers a double cannot hold.
namespace MCPJson {

// A stretch of a JSON text: its first byte and its length.
struct Span {
    qsizetype start = 0;
    qsizetype length = 0;
    bool contains(const Span& other) const
    {
        return other.start >= start && other.start + other.length <= start + length;
    }
};

// Where the value of the member `name` of the JSON object `json` lies in it (the last one
// when the name comes more than once, as a JSON reader keeps it); none when the text is no
// object or has no such member. Member names are compared after their escapes are read.
// Meant for text a JSON reader has accepted, but for numbers it cannot hold.
std::optional<Span> memberSpan(const QByteArray& json, const QString& name);
// The text of that value, exactly as it stands.
std::optional<QByteArray> memberText(const QByteArray& json, const QString& name);

// The numbers of `json` (outside its strings) that a double cannot hold: so large they
// would be infinite, or so small they would read as zero though they are not.
QList<Span> outOfRangeNumbers(const QByteArray& json);

// A request body read as a JSON object.
struct Request {
    QJsonObject object;
    QByteArray id = "null"; // the id's JSON text as it came (numbers with their own digits)
};

enum class Unread {
    notAnObject,    // no JSON, or JSON whose top level is no object
    numberOutOfRange, // valid JSON holding a number a double cannot hold, other than as the id
};

struct Reading {
    std::optional<Request> request;
    Unread unread = Unread::notAnObject; // why there is no request
};

// Reads the body of a request (invalid UTF-8 is read with replacement characters). An id
// that no double holds is still echoed as it came; such a number anywhere else leaves the
// request unread.
Reading readRequest(const QByteArray& body);

} // namespace MCPJson
