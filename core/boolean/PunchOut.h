#pragma once

#include "core/Result.h"
#include "core/model/Layer.h"

#include <QList>
#include <QPainterPath>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <variant>

struct Page;

// Punch Out folds a stack of dark and light shapes into one shape, in
// painting order: dark shapes add ground, light shapes cut holes into what
// lies below them. Text is outlined on the way in; pictures and layers
// without a fill take no part.
//
// prepare() runs on the main thread and copies everything the fold needs, so
// fold() can run on a worker thread with no access to the page; Page::apply
// puts the result back on the main thread.
class PunchOut {
public:
    // One shape of the stack, in page space.
    struct Shape {
        QPainterPath outline;
        bool dark = true;
    };

    // Why the fold stopped: cancelled from outside, or failed.
    struct FoldError {
        bool cancelled = false;
        QString description;
    };

    class Prepared {
    public:
        // The number of shapes to fold (also the fold's number of steps).
        int count() const { return int(m_shapes.size()); }
        int darkCount() const;
        int lightCount() const { return count() - darkCount(); }

        // `done` of `total` steps finished; called after every step, on the
        // folding thread.
        using Progress = std::function<void(int done, int total)>;
        // Asked before every step; true stops the fold with a cancelled error.
        using Cancelled = std::function<bool()>;

        // The folded outline in page space, or none when nothing is left (the
        // light shapes cover every dark one). Any thread; the object is not changed.
        Result<std::optional<QPainterPath>, FoldError> fold(const Progress& progress,
                                                            const Cancelled& cancelled) const;

    private:
        friend class PunchOut;
        friend struct Page;
        QList<Shape> m_shapes;
        QStringList m_replaced;   // the layers the result takes the place of, bottom first
        QList<Fill> m_fills;      // the bottom dark shape's fills
        QString m_name;
    };

    struct Refusal {
        QString text;
    };

    struct Outcome {
        bool succeeded = false;
        QString id;         // the new shape
        int darkShapes = 0;
        int holes = 0;      // the light shapes folded in
        QString failure;    // user-facing, when not succeeded
    };

    // A job for the listed layers (in any order): the shapes themselves, or,
    // when one group alone is listed, the shapes inside it.
    static std::variant<Prepared, Refusal> prepare(const Page& page, const QStringList& ids);
};
