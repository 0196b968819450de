#pragma once

#include "core/commands/LayerQuery.h"
#include "core/model/Color.h"
#include "core/model/ModelEnums.h"

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// One edit of the document-command language, as models and agents send it
// (a JSON object with an "op" and selector fields, inline or under "where")
// or as the application builds it in code. A plain value. Which parameters
// an operation reads is noted beside each; the others keep their defaults.
// Lengths are page units, angles degrees.
struct DocumentCommand {
    enum class Op {
        Select, Delete, SetFill, SetStroke, SetOpacity, SetVisible, Rename, SetText, Move, Resize, Align,
        Flip, Distribute, Order, Sort, Group, Ungroup, Add, Duplicate, Combine, Simplify, Curve, Distort,
        EraseColor, KeepSubjects, PutBack
    };
    enum class Stacking { Front, Back, Forward, Backward };
    enum class SortKey { Position, Name };
    enum class Combination { Union, Subtract, Intersect, Difference, Flatten, Punch };

    // What "add" makes.
    struct AddSpec {
        enum class Kind { Artboard, Rect, Ellipse, Text, Line, Star, Polygon, Path };
        Kind kind = Kind::Rect;
        std::optional<QString> name;
        std::optional<double> x, y, width, height;
        std::optional<Color> fill;
        std::optional<Color> stroke;
        std::optional<double> strokeWidth;
        std::optional<QString> text;
        std::optional<QString> font;
        std::optional<double> fontSize;
        std::optional<int> sides;          // star points or polygon corners
        std::optional<double> innerRatio;  // star spike depth, 0-1
        std::optional<QString> d;          // SVG path data in page coordinates
        std::optional<QString> parent;     // name of the artboard to put it in

        friend bool operator==(const AddSpec&, const AddSpec&) = default;
    };

    // The decoded commands of one batch and a readable problem for each
    // command that was dropped (or member that was wrong).
    struct Report {
        QList<DocumentCommand> commands;
        QStringList problems;
    };

    // A batch holds at most this many commands; a longer one is refused whole.
    static constexpr int maxCommands = 1000;

    Op op = Op::Select;
    LayerQuery query;

    std::optional<Color> color;           // setFill, setStroke, eraseColor
    std::optional<double> width;          // setStroke (border width), resize
    std::optional<double> height;         // resize
    double value = 1;                     // setOpacity, 0-1
    bool visible = true;                  // setVisible
    QString pattern;                      // rename: {i} 1-based index, {name} the old name
    std::optional<QString> text;          // setText
    std::optional<QString> font;          // setText
    std::optional<double> size;           // setText
    double dx = 0;                        // move, duplicate
    double dy = 0;                        // move, duplicate
    int times = 1;                        // duplicate
    AlignEdge edge = AlignEdge::Left;     // align
    Axis axis = Axis::Horizontal;         // flip, distribute
    Stacking stacking = Stacking::Front;  // order
    SortKey sortKey = SortKey::Position;  // sort
    std::optional<QString> name;          // group
    AddSpec add;                          // add
    Combination combination = Combination::Union; // combine
    std::optional<double> tolerance;      // simplify: how far points may move
    std::optional<double> detail;         // simplify: 0-1, 1 keeps almost everything
    std::optional<double> radius;         // curve
    std::optional<double> angle;          // curve: clockwise from 12 o'clock
    bool flipped = false;                 // curve
    bool straighten = false;              // curve, distort: take it back off
    QList<double> corners;                // distort: 8 numbers, unit coordinates of the frame
    bool exact = false;                   // eraseColor
    bool everywhere = false;              // eraseColor
    static constexpr double defaultColorTolerance = 20; // eraseColor without a tolerance, as the picture note counts
    double colorTolerance = defaultColorTolerance; // eraseColor
    QList<int> patches;                   // eraseColor: C numbers of the picture brief
    QList<int> subjects;                  // keepSubjects: S numbers
    QList<int> erases;                    // putBack: E numbers

    // Decodes the JSON bytes of a "commands" value: a list of command
    // objects, one command object, or an object holding "commands". Never
    // fails: what cannot be read becomes problems naming the command's
    // position (1-based) and op.
    static Report decodeReport(const QByteArray& json);
    static Report decodeReport(const QJsonValue& commands);

    // The reply with a Markdown code fence around its JSON removed; bytes
    // without a fence come back unchanged.
    static QByteArray unwrap(const QByteArray& reply);

    // A simplify command on whatever is chosen (no criterion, no tolerance).
    static DocumentCommand simplify(double detail);

    // A short name of what the command does, fit for an undo step ("Delete",
    // "Align Left", "Add Rectangle").
    QString summary() const;
    // The select command only chooses layers; later commands without a
    // selector act on what it matched.
    bool isSelect() const { return op == Op::Select; }
    // Commands that make new layers rather than change existing ones.
    bool createsLayers() const { return op == Op::Add; }

    // The op word as the vocabulary spells it ("setFill", "keepSubjects").
    static QString opWord(Op op);

    friend bool operator==(const DocumentCommand&, const DocumentCommand&) = default;
};
