/*
 * Holds a hand-written kiwi schema in kiwi's text form and turns it into the binary schema chunk
 * that a Figma file starts with. It also counts that schema's definitions and packs a canvas with
 * its pictures into a Figma ZIP. figSchemaBytes parses the text with two regular expressions and
 * then resolves field types by name in a second pass. The resulting binary can be handed to
 * FigFileWriter once it is read back as a KiwiSchema. The numbers it carries are the text's own,
 * because readers of it look everything up by name.
 */
#pragma once

// A small kiwi schema written here, in kiwi's text form: the definitions and fields the Figma
// reader looks up by name, so that tests, fuzz targets and benchmarks make Figma files in a
// checkout without the outside files, whose own schemas are far larger. Field ids and enum
// values are this file's own (the reader resolves everything by name).

#include "core/formats/fig/KiwiSchema.h"
#include "core/source/ZipArchive.h"
#include "tests/formats/KiwiWriter.h"

#include <QByteArray>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <vector>

namespace tq::test {

// Member names repeat across enums (CENTER, NONE, ROUND), which is harmless because each lookup
// goes through one definition. Braces may not nest inside a block, since the block pattern stops
// at the first closing brace. Probe covers each built-in type, an array, a nested message, a
// struct and an enum.
inline const char* const kFigSchemaText = R"(
enum MessageType { JOIN_START = 0; NODE_CHANGES = 1; }
enum NodeType { NONE = 0; DOCUMENT = 1; CANVAS = 2; GROUP = 3; FRAME = 4; BOOLEAN_OPERATION = 5; VECTOR = 6;
  STAR = 7; LINE = 8; ELLIPSE = 9; RECTANGLE = 10; REGULAR_POLYGON = 11; ROUNDED_RECTANGLE = 12; TEXT = 13;
  SLICE = 14; SYMBOL = 15; INSTANCE = 16; STICKY = 17; SECTION = 25; }
enum TextAlignHorizontal { LEFT = 0; CENTER = 1; RIGHT = 2; JUSTIFIED = 3; }
enum NumberUnits { RAW = 0; PIXELS = 1; PERCENT = 2; }
enum BlendMode { PASS_THROUGH = 0; NORMAL = 1; DARKEN = 2; MULTIPLY = 3; SCREEN = 7; OVERLAY = 9; LUMINOSITY = 18; }
enum MaskType { ALPHA = 0; OUTLINE = 1; LUMINANCE = 2; }
enum StrokeAlign { CENTER = 0; INSIDE = 1; OUTSIDE = 2; }
enum StrokeCap { NONE = 0; ROUND = 1; SQUARE = 2; ARROW_LINES = 3; }
enum StrokeJoin { MITER = 0; BEVEL = 1; ROUND = 2; }
enum PaintType { SOLID = 0; GRADIENT_LINEAR = 1; GRADIENT_RADIAL = 2; GRADIENT_ANGULAR = 3; GRADIENT_DIAMOND = 4;
  IMAGE = 5; EMOJI = 6; VIDEO = 7; PATTERN = 8; NOISE = 9; }
enum ImageScaleMode { STRETCH = 0; FIT = 1; FILL = 2; TILE = 3; }
enum EffectType { INNER_SHADOW = 0; DROP_SHADOW = 1; FOREGROUND_BLUR = 2; BACKGROUND_BLUR = 3; }
enum WindingRule { NONZERO = 0; ODD = 1; }
enum TextAutoResize { NONE = 0; WIDTH_AND_HEIGHT = 1; HEIGHT = 2; }
enum BooleanOperation { UNION = 0; INTERSECT = 1; SUBTRACT = 2; XOR = 3; }
struct GUID { uint sessionID; uint localID; }
struct ParentIndex { GUID guid; string position; }
struct Number { float value; NumberUnits units; }
struct FontName { string family; string style; string postscript; }
struct Vector { float x; float y; }
struct Matrix { float m00; float m01; float m02; float m10; float m11; float m12; }
struct Color { float r; float g; float b; float a; }
struct ColorStop { Color color; float position; }
struct Blob { byte[] bytes; }
message GUIDPath { GUID[] guids = 1; }
message SymbolData { GUID symbolID = 1; NodeChange[] symbolOverrides = 2; }
message TextData { string characters = 1; uint[] characterStyleIDs = 2; NodeChange[] styleOverrideTable = 3; }
message Image { byte[] hash = 1; string name = 2; uint dataBlob = 3; }
message Paint { PaintType type = 1; Color color = 2; float opacity = 3; bool visible = 4; BlendMode blendMode = 5;
  ColorStop[] stops = 6; Matrix transform = 7; Image image = 8; ImageScaleMode imageScaleMode = 9; }
message Effect { EffectType type = 1; Vector offset = 2; float radius = 3; bool visible = 4; BlendMode blendMode = 5;
  float spread = 6; uint count = 7; Color color = 8; float opacity = 9; }
message Path { WindingRule windingRule = 1; uint commandsBlob = 2; uint styleID = 3; }
message ArcData { float startingAngle = 1; float endingAngle = 2; float innerRadius = 3; }
message VectorData { uint vectorNetworkBlob = 1; Vector normalizedSize = 2; NodeChange[] styleOverrideTable = 3; }
message NodeChange { GUID guid = 1; ParentIndex parentIndex = 2; NodeType type = 3; string name = 4; uint styleID = 5;
  SymbolData symbolData = 6; GUIDPath guidPath = 7; float fontSize = 8; TextAlignHorizontal textAlignHorizontal = 9;
  Number lineHeight = 10; FontName fontName = 11; TextData textData = 12; Number letterSpacing = 13; bool visible = 14;
  bool locked = 15; float opacity = 16; BlendMode blendMode = 17; Vector size = 18; Matrix transform = 19;
  float[] dashPattern = 20; bool mask = 21; MaskType maskType = 22; float cornerRadius = 23; float strokeWeight = 24;
  StrokeAlign strokeAlign = 25; StrokeCap strokeCap = 26; StrokeJoin strokeJoin = 27; Paint[] fillPaints = 28;
  Paint[] strokePaints = 29; Effect[] effects = 30; Path[] fillGeometry = 31; bool rectangleCornerRadiiIndependent = 32;
  TextAutoResize textAutoResize = 33; bool frameMaskDisabled = 34; bool resizeToFit = 35;
  BooleanOperation booleanOperation = 36; uint count = 37; float starInnerScale = 38; ArcData arcData = 39;
  VectorData vectorData = 40; bool exportBackgroundDisabled = 41; bool internalOnly = 42; float cornerSmoothing = 43;
  GUID overrideKey = 44; Path[] strokeGeometry = 45; float rectangleTopLeftCornerRadius = 46; }
message Message { MessageType type = 1; uint sessionID = 2; NodeChange[] nodeChanges = 3; Blob[] blobs = 4; }
message Probe { bool b = 1; byte y = 2; int i = 3; uint u = 4; float f = 5; string s = 6; int64 l = 7; uint64 w = 8;
  byte[] bytes = 9; int[] ints = 10; Probe[] probes = 11; Color color = 12; NodeType kind = 13; }
)";

// The schema above in its binary form, as a file's first chunk holds it.
inline QByteArray figSchemaBytes()
{
    const QString text = QString::fromLatin1(kFigSchemaText);
    // Captures the kind, the name and the body of each block. The body is everything up to the
    // first closing brace.
    static const QRegularExpression blocks(QStringLiteral("(enum|struct|message)\\s+(\\w+)\\s*\\{([^}]*)\\}"));
    // The first form matches a typed field, with an optional [] and an optional = id. The second
    // form matches an enum member NAME = value, for which the first form cannot match, because "="
    // is not a word character.
    static const QRegularExpression entries(QStringLiteral("(\\w+)(\\[\\])?\\s+(\\w+)(?:\\s*=\\s*(\\d+))?\\s*;|(\\w+)\\s*=\\s*(\\d+)\\s*;"));
    // The position in this list fixes the negative type number of each built-in: bool is -1, byte
    // -2, and so on down to uint64 at -8.
    const QStringList builtIn{QStringLiteral("bool"), QStringLiteral("byte"), QStringLiteral("int"), QStringLiteral("uint"),
        QStringLiteral("float"), QStringLiteral("string"), QStringLiteral("int64"), QStringLiteral("uint64")};
    // Type names wait here until every definition is known, because a field may name a type
    // declared later, as SymbolData does with NodeChange.
    struct Pending {
        KiwiDefinition definition;
        std::vector<QString> typeNames;
    };
    std::vector<Pending> pending;
    QStringList names;
    for (auto block = blocks.globalMatch(text); block.hasNext();) {
        const auto match = block.next();
        Pending item;
        item.definition.name = match.captured(2);
        const QString kind = match.captured(1);
        // The kind is 0 for enum, 1 for struct and 2 for message.
        item.definition.kind = kind == QLatin1String("enum") ? 0 : kind == QLatin1String("struct") ? 1 : 2;
        for (auto entry = entries.globalMatch(match.captured(3)); entry.hasNext();) {
            const auto field = entry.next();
            KiwiField out;
            if (item.definition.kind == 0) {
                // Takes the first form's captures if an enum member ever matched it.
                out.name = field.captured(5).isEmpty() ? field.captured(3) : field.captured(5);
                // For an enum member the value is the member's number. For example, NODE_CHANGES
                // gives 1.
                out.value = (field.captured(6).isEmpty() ? field.captured(4) : field.captured(6)).toUInt();
                // An empty type name marks an enum member, and the second pass skips it.
                item.typeNames.push_back(QString());
            } else {
                out.name = field.captured(3);
                out.isArray = !field.captured(2).isEmpty();
                // Struct fields carry no "= id", so the empty capture gives 0 for them.
                out.value = field.captured(4).toUInt();
                item.typeNames.push_back(field.captured(1));
            }
            item.definition.fields.push_back(out);
        }
        // Names are kept in declaration order, and that order is the index that user types resolve
        // to in the second pass.
        names.append(item.definition.name);
        pending.push_back(std::move(item));
    }
    std::vector<KiwiDefinition> definitions;
    for (Pending& item : pending) {
        for (size_t i = 0; i < item.definition.fields.size(); ++i) {
            const QString& type = item.typeNames[i];
            if (type.isEmpty())
                continue;
            const qsizetype builtin = builtIn.indexOf(type);
            // A built-in at list position k becomes -1 - k: string is at position 5 and gives -6.
            // A declared type becomes its declaration index: GUID is the 16th block and gives 15.
            item.definition.fields[i].type = builtin >= 0 ? int(-1 - builtin) : int(names.indexOf(type));
        }
        definitions.push_back(item.definition);
    }
    // Encodes the resolved definitions, in declaration order, with kiwiSchema.
    return kiwiSchema(definitions);
}

// How many definitions the schema holds.
inline qsizetype figSchemaDefinitionCount()
{
    // Matches the same three kinds of block header as figSchemaBytes. The text above holds 15
    // enums, 9 structs and 12 messages, which gives 36.
    static const QRegularExpression blocks(QStringLiteral("\\b(enum|struct|message)\\s+\\w+\\s*\\{"));
    qsizetype count = 0;
    // Only counts the matches. block.next() advances the iterator and its result is discarded.
    for (auto block = blocks.globalMatch(QString::fromLatin1(kFigSchemaText)); block.hasNext(); block.next())
        ++count;
    return count;
}

// A Figma file in its ZIP form: the bare archive as "canvas.fig" and each picture as
// "images/<hex of its hash>".
inline QByteArray figZip(const QByteArray& canvas, const QList<std::pair<QByteArray, QByteArray>>& pictures)
{
    ZipWriter writer;
    writer.add(QStringLiteral("canvas.fig"), canvas, true);
    // Each picture is named by the lowercase hex of its hash, which is the name an IMAGE fill
    // written by FigFileWriter refers to.
    for (const auto& [hash, bytes] : pictures)
        writer.add(QStringLiteral("images/") + QString::fromLatin1(hash.toHex()), bytes, false);
    // If the archive cannot be finished, the result is an empty QByteArray.
    return writer.finish().valueOr(QByteArray());
}

} // namespace tq::test
