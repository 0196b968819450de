#pragma once

// A small kiwi schema written here, holding the definitions FigFileWriter writes and the
// reader looks up by name: enough for synthetic Figma files in a checkout without the
// outside files, whose own schemas are far larger. Field ids and enum values are our own
// (the reader resolves everything by name).

#include "core/formats/fig/KiwiSchema.h"
#include "core/source/ZipArchive.h"
#include "tests/formats/KiwiWriter.h"

#include <QStringList>

#include <vector>

namespace tq::test {

namespace figschema {

struct Field {
    const char* name;
    const char* type; // a built-in ("uint", "float", ...) or a definition's name
    bool isArray = false;
};

struct Definition {
    const char* name;
    uint8_t kind; // 0 enum, 1 struct, 2 message
    std::vector<Field> fields; // enum members: only the names count
};

inline const std::vector<Definition>& definitions()
{
    static const std::vector<Definition> all{
        {"MessageType", 0, {{"JOIN_START", ""}, {"NODE_CHANGES", ""}}},
        {"NodeType", 0, {{"NONE", ""}, {"DOCUMENT", ""}, {"CANVAS", ""}, {"GROUP", ""}, {"FRAME", ""},
                         {"BOOLEAN_OPERATION", ""}, {"VECTOR", ""}, {"STAR", ""}, {"LINE", ""}, {"ELLIPSE", ""},
                         {"RECTANGLE", ""}, {"REGULAR_POLYGON", ""}, {"ROUNDED_RECTANGLE", ""}, {"TEXT", ""},
                         {"SLICE", ""}, {"SYMBOL", ""}, {"INSTANCE", ""}, {"STICKY", ""}, {"SECTION", ""}}},
        {"PaintType", 0, {{"SOLID", ""}, {"GRADIENT_LINEAR", ""}, {"GRADIENT_RADIAL", ""}, {"IMAGE", ""}}},
        {"ImageScaleMode", 0, {{"STRETCH", ""}, {"FIT", ""}, {"FILL", ""}, {"TILE", ""}}},
        {"TextAutoResize", 0, {{"NONE", ""}, {"WIDTH_AND_HEIGHT", ""}, {"HEIGHT", ""}}},
        {"TextAlignHorizontal", 0, {{"LEFT", ""}, {"CENTER", ""}, {"RIGHT", ""}, {"JUSTIFIED", ""}}},
        {"GUID", 1, {{"sessionID", "uint"}, {"localID", "uint"}}},
        {"Color", 1, {{"r", "float"}, {"g", "float"}, {"b", "float"}, {"a", "float"}}},
        {"Vector", 1, {{"x", "float"}, {"y", "float"}}},
        {"Matrix", 1, {{"m00", "float"}, {"m01", "float"}, {"m02", "float"},
                       {"m10", "float"}, {"m11", "float"}, {"m12", "float"}}},
        {"ParentIndex", 1, {{"guid", "GUID"}, {"position", "string"}}},
        {"FontName", 1, {{"family", "string"}, {"style", "string"}, {"postscript", "string"}}},
        {"Image", 2, {{"hash", "byte", true}, {"name", "string"}}},
        {"Paint", 2, {{"type", "PaintType"}, {"color", "Color"}, {"opacity", "float"}, {"visible", "bool"},
                      {"image", "Image"}, {"imageScaleMode", "ImageScaleMode"}}},
        {"TextData", 2, {{"characters", "string"}}},
        {"SymbolData", 2, {{"symbolID", "GUID"}}},
        {"NodeChange", 2, {{"guid", "GUID"}, {"type", "NodeType"}, {"name", "string"}, {"visible", "bool"},
                           {"parentIndex", "ParentIndex"}, {"size", "Vector"}, {"transform", "Matrix"},
                           {"opacity", "float"}, {"fillPaints", "Paint", true}, {"strokePaints", "Paint", true},
                           {"strokeWeight", "float"}, {"cornerRadius", "float"}, {"fontName", "FontName"},
                           {"fontSize", "float"}, {"textData", "TextData"}, {"textAutoResize", "TextAutoResize"},
                           {"textAlignHorizontal", "TextAlignHorizontal"}, {"symbolData", "SymbolData"}}},
        {"Blob", 2, {{"bytes", "byte", true}}},
        {"Message", 2, {{"type", "MessageType"}, {"nodeChanges", "NodeChange", true}, {"blobs", "Blob", true}}},
    };
    return all;
}

inline int typeIndex(const char* type)
{
    static const QStringList builtIns{QStringLiteral("bool"), QStringLiteral("byte"), QStringLiteral("int"),
                                      QStringLiteral("uint"), QStringLiteral("float"), QStringLiteral("string")};
    const QString name = QString::fromLatin1(type);
    if (const qsizetype builtIn = builtIns.indexOf(name); builtIn >= 0)
        return -1 - int(builtIn);
    const std::vector<Definition>& all = definitions();
    for (size_t i = 0; i < all.size(); ++i) {
        if (name == QLatin1String(all[i].name))
            return int(i);
    }
    return int(all.size()); // names nothing: the decoder refuses the schema
}

} // namespace figschema

// The schema's bytes, as the first chunk of a Figma file carries them.
inline QByteArray figSchemaBytes()
{
    std::vector<KiwiDefinition> written;
    for (const figschema::Definition& d : figschema::definitions()) {
        KiwiDefinition definition{QString::fromLatin1(d.name), d.kind, {}};
        uint32_t value = d.kind == 0 ? 0 : 1; // message field ids start at 1
        for (const figschema::Field& f : d.fields)
            definition.fields.push_back({QString::fromLatin1(f.name), d.kind == 0 ? 0 : figschema::typeIndex(f.type),
                                         f.isArray, value++});
        written.push_back(definition);
    }
    return kiwiSchema(written);
}

// A Figma file in its ZIP form: the bare archive as "canvas.fig" and each picture as
// "images/<hex of its hash>".
inline QByteArray figZip(const QByteArray& canvas, const QList<std::pair<QByteArray, QByteArray>>& pictures)
{
    ZipWriter writer;
    writer.add(QStringLiteral("canvas.fig"), canvas, true);
    for (const auto& [hash, bytes] : pictures)
        writer.add(QStringLiteral("images/") + QString::fromLatin1(hash.toHex()), bytes, false);
    return writer.finish().valueOr(QByteArray());
}

} // namespace tq::test
