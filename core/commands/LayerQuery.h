#pragma once

#include "core/model/Color.h"
#include "core/model/Layer.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

class JsonFields;

// Which layers a document command acts on: every criterion that is set must
// hold. The fields are the selector words of the command vocabulary. A query
// with no criterion at all (`isEmpty`) means "whatever was chosen before"
// to the interpreter, and "every layer" to `Page::find`.
struct LayerQuery {
    // The kind words: "artboard" is a group with the artboard flag, "group"
    // any other group.
    enum class Kind { Artboard, Group, ShapeGroup, Path, Text, Image };

    std::optional<QString> name; // case-insensitive substring of the layer's name
    std::optional<QString> in;   // case-insensitive substring of a container's name: only what sits in it
    std::optional<Kind> type;
    std::optional<Color> fill;   // one of the layer's solid fills has this colour
    std::optional<Color> stroke; // one of the layer's borders has this colour
    std::optional<QString> text; // case-insensitive substring of a text layer's content
    std::optional<bool> visible;
    std::optional<double> minWidth; // frame width, page units
    std::optional<double> maxWidth;
    std::optional<int> minPoints;   // anchor count of a path
    std::optional<int> maxPoints;
    std::optional<bool> empty;        // true: containers with nothing inside
    std::optional<bool> selectedOnly; // true: only the selection and what is inside it
    std::optional<int> limit;         // at most this many layers, in page order

    // The selector words, in vocabulary order.
    static const QStringList& fieldNames();

    bool isEmpty() const;

    // Reads the selector members of `fields` except those in `skip` (members an
    // operation reads as its own parameters). Type errors become problems of
    // `fields`; unknown members are left unread for the caller to report.
    static LayerQuery read(JsonFields& fields, const QStringList& skip = {});

    // Decodes a query object as the agent tools hand it over (JSON bytes);
    // members that are not selector words are ignored. None when the bytes
    // are not a JSON object or a selector has the wrong type.
    static std::optional<LayerQuery> fromJson(const QByteArray& json);

    static std::optional<Kind> kindFromWord(const QString& word);
    static QString word(Kind kind);
    static Kind kindOf(const Layer& layer);

    // Whether `layer` meets the criteria that concern the layer alone (not
    // `in`, `selectedOnly` or `limit`, which depend on where it sits).
    bool matchesLayer(const Layer& layer) const;

    friend bool operator==(const LayerQuery&, const LayerQuery&) = default;
};
