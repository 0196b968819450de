/*
 * Builds the kiwi-encoded NODE_CHANGES message of a Figma canvas from plain FigNode records, and
 * looks up every field id and enum value by name in the schema it is given. Nodes are only
 * collected by add and are encoded when message() runs, so message() can be called again after
 * more adds. The message always puts a DOCUMENT node with guid 0:0 ahead of the added nodes, and
 * those nodes point at it or at each other through parent. Any definition, field or enum member
 * missing from the schema throws std::runtime_error.
 */
#pragma once

// Writes small Figma files with a given schema (a real file's, or the one of FigSchema.h):
// nodes with a type, name, parent, size, transform, solid or picture fill, text and
// instance link. Field ids and enum values are looked up by name in that schema.

#include "core/formats/fig/KiwiSchema.h"
#include "tests/formats/KiwiWriter.h"

#include <QColor>
#include <QSizeF>
#include <QTransform>

#include <optional>
#include <stdexcept>
#include <vector>

namespace tq::test {

struct FigNode {
    uint32_t id = 0;       // localID (sessionID 1; the document is 0:0)
    QString type;          // NodeType member, e.g. "FRAME"
    QString name;
    uint32_t parent = 0;   // localID of the parent (0 = the document)
    // Used only when parent is non-zero. A zero parent always points at the document with session
    // 0.
    uint32_t parentSession = 1;
    // Written as it stands after the parent's guid, as the position string of ParentIndex.
    QString position = QStringLiteral("!");
    QSizeF size{10, 10};
    // Written as the schema's Matrix in row order: m11, m21, dx, then m12, m22, dy.
    QTransform transform;
    std::optional<QColor> fill;
    QByteArray imageHash; // an IMAGE fill (scaled to fill) of the picture "images/<hex of hash>"
    std::optional<uint32_t> symbol; // INSTANCE: localID of its SYMBOL
    // TEXT: characters and font family and face label.
    QString characters;
    QString fontFamily;
    QString fontStyle;
    QString autoResize;      // TextAutoResize member, e.g. "WIDTH_AND_HEIGHT"; empty: not written
    QString alignHorizontal; // TextAlignHorizontal member, e.g. "RIGHT"; empty: not written
};

class FigFileWriter {
public:
    // The schema is held by reference, so it must outlive the writer.
    explicit FigFileWriter(const KiwiSchema& schema) : m_schema(schema) {}

    void add(const FigNode& node) { m_nodes.push_back(node); }

    QByteArray message() const
    {
        KiwiWriter w;
        const KiwiSchema::Definition& message = definition("Message");
        field(w, message, "type").varUint(enumValue("MessageType", "NODE_CHANGES"));
        // The count includes the DOCUMENT node written before the added ones, so two added nodes
        // give 3.
        field(w, message, "nodeChanges").varUint(m_nodes.size() + 1);
        writeDocument(w);
        for (const FigNode& node : m_nodes)
            writeNode(w, node);
        // This trailing zero ends the Message itself. Each NodeChange written above ends with its
        // own zero.
        return w.varUint(0).bytes;
    }

private:
    const KiwiSchema::Definition& definition(const char* name) const
    {
        const KiwiSchema::Definition* d = m_schema.definition(QString::fromLatin1(name));
        // The exception carries the name of the definition that was not found.
        if (!d)
            throw std::runtime_error(name);
        return *d;
    }
    KiwiWriter& field(KiwiWriter& w, const KiwiSchema::Definition& d, const char* name) const
    {
        const int index = d.fieldIndex(QString::fromLatin1(name));
        if (index < 0)
            throw std::runtime_error(name);
        // Writes the field's id as the schema gives it, not its position in the definition. It
        // returns the writer so the field's value can be chained after it.
        return w.varUint(d.fields[size_t(index)].value);
    }
    uint32_t enumValue(const char* enumName, const QString& member) const
    {
        const KiwiSchema::Definition& d = definition(enumName);
        const int index = d.fieldIndex(member);
        if (index < 0)
            throw std::runtime_error(enumName);
        return d.fields[size_t(index)].value;
    }
    static void guid(KiwiWriter& w, uint32_t session, uint32_t local) { w.varUint(session).varUint(local); }

    void writeDocument(KiwiWriter& w) const
    {
        const KiwiSchema::Definition& node = definition("NodeChange");
        guid(field(w, node, "guid"), 0, 0);
        field(w, node, "type").varUint(enumValue("NodeType", QStringLiteral("DOCUMENT")));
        field(w, node, "name").string(QStringLiteral("Document"));
        // The zero closes the document's NodeChange. It has no parent, size or transform.
        w.varUint(0);
    }

    void writeNode(KiwiWriter& w, const FigNode& n) const
    {
        const KiwiSchema::Definition& node = definition("NodeChange");
        guid(field(w, node, "guid"), 1, n.id);
        field(w, node, "type").varUint(enumValue("NodeType", n.type));
        field(w, node, "name").string(n.name);
        // A zero parent is written as the document's guid 0:0, whatever parentSession holds. Any
        // other parent is written as parentSession:parent.
        guid(field(w, node, "parentIndex"), n.parent == 0 ? 0 : n.parentSession, n.parent);
        // ParentIndex is a struct, so its position follows the guid with no field id of its own.
        w.string(n.position);
        field(w, node, "size").varFloat(float(n.size.width())).varFloat(float(n.size.height()));
        const QTransform& t = n.transform;
        // In QTransform, m21 is the x coefficient applied to y. So this first row, m11, m21, dx,
        // gives the mapped x and the second row gives the mapped y.
        field(w, node, "transform").varFloat(float(t.m11())).varFloat(float(t.m21())).varFloat(float(t.dx()));
        w.varFloat(float(t.m12())).varFloat(float(t.m22())).varFloat(float(t.dy()));
        if (n.fill) {
            const KiwiSchema::Definition& paint = definition("Paint");
            field(w, node, "fillPaints").varUint(1);
            field(w, paint, "type").varUint(enumValue("PaintType", QStringLiteral("SOLID")));
            field(w, paint, "color").varFloat(float(n.fill->redF())).varFloat(float(n.fill->greenF()));
            w.varFloat(float(n.fill->blueF())).varFloat(float(n.fill->alphaF()));
            // Paint fields are written in their own order. A zero then closes this single Paint.
            field(w, paint, "visible").byte(1);
            w.varUint(0);
        }
        if (!n.imageHash.isEmpty()) {
            const KiwiSchema::Definition& paint = definition("Paint");
            field(w, node, "fillPaints").varUint(1);
            field(w, paint, "type").varUint(enumValue("PaintType", QStringLiteral("IMAGE")));
            // The id of the image field alone opens a nested Image message. The zero after the
            // hash bytes closes it.
            field(w, paint, "image");
            // The hash is a byte array: its length as a varUint, then each byte in turn.
            field(w, definition("Image"), "hash").varUint(uint64_t(n.imageHash.size()));
            for (const char b : n.imageHash)
                w.byte(uint8_t(b));
            w.varUint(0);
            field(w, paint, "imageScaleMode").varUint(enumValue("ImageScaleMode", QStringLiteral("FILL")));
            field(w, paint, "visible").byte(1);
            w.varUint(0);
        }
        // Text fields are written only when fontFamily is set, so characters alone are dropped.
        // The postscript name is left empty and the size is always 16.
        if (!n.fontFamily.isEmpty()) {
            field(w, node, "fontName").string(n.fontFamily).string(n.fontStyle).string(QString());
            field(w, node, "fontSize").varFloat(16);
            field(w, node, "textData");
            field(w, definition("TextData"), "characters").string(n.characters);
            w.varUint(0);
            if (!n.autoResize.isEmpty())
                field(w, node, "textAutoResize").varUint(enumValue("TextAutoResize", n.autoResize));
            if (!n.alignHorizontal.isEmpty())
                field(w, node, "textAlignHorizontal").varUint(enumValue("TextAlignHorizontal", n.alignHorizontal));
        }
        if (n.symbol) {
            const KiwiSchema::Definition& data = definition("SymbolData");
            // Opens a nested SymbolData holding only symbolID, always in session 1, and closed by
            // the zero below.
            field(w, node, "symbolData");
            guid(field(w, data, "symbolID"), 1, *n.symbol);
            w.varUint(0);
        }
        // Ends this node's NodeChange.
        w.varUint(0);
    }

    const KiwiSchema& m_schema;
    std::vector<FigNode> m_nodes;
};

} // namespace tq::test
