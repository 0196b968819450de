#pragma once

#include "core/commands/CommandRun.h"
#include "core/commands/DocumentCommand.h"
#include "core/commands/LayerWalk.h"
#include "core/model/Page.h"

#include <QSet>
#include <QSizeF>
#include <QStringList>

#include <functional>
#include <optional>
#include <variant>

namespace ColorPatches {
struct Found;
struct Patch;
} // namespace ColorPatches

// The interpreter behind `Page::run`: one object per run, holding the page
// being changed, the selection the run started from and the working set that
// chains commands. Each operation returns the line it adds to the message.
// Runs on the caller's thread; the page must not be touched by anyone else
// during the run.
class CommandRunner {
public:
    CommandRunner(Page& page, const QSet<QString>& selection, const Page::PictureProvider& pixels);

    CommandRun run(const QList<DocumentCommand>& commands);

private:
    QString runOne(const DocumentCommand& command);
    QString act(const DocumentCommand& command);
    // The layers a command acts on: its query's matches, or the working set.
    QStringList targets(const DocumentCommand& command) const;
    // `ids` without those that lie inside another of them, so that a move or a
    // delete does not reach a layer twice.
    QStringList outermost(const QStringList& ids) const;
    // The ids and every descendant of them, each once, in page order.
    QStringList withDescendants(const QStringList& ids) const;
    // Makes `ids` the working set and the selection the run leaves behind.
    void choose(const QStringList& ids);
    // Counts layers a run makes against a budget, so that a batch of copies of
    // copies cannot grow the page without bound. False (and nothing counted)
    // when `count` more would pass it.
    bool mayCreate(qsizetype count);
    // "Command N (op): text", for lines that say why nothing happened.
    QString problem(const DocumentCommand& command, const QString& text) const;
    // A picture layer's pixels, no larger than `analysisSide`; null (with a problem line
    // added to `lines`) when they cannot be read.
    QImage analysedPixels(const DocumentCommand& c, const Layer& layer, QStringList& lines) const;
    // Calls `each` with every picture among `ids` and their descendants whose pixels could
    // be read (as analysedPixels gives them); returns how many pictures there were.
    int forEachPicture(const DocumentCommand& c, const QStringList& ids, QStringList& lines,
                       const std::function<void(const QString& id, const Layer& layer, const QImage& image)>& each);

    // Style (RunStyle.cpp).
    QString setFill(const DocumentCommand& c, const QStringList& ids);
    QString setStroke(const DocumentCommand& c, const QStringList& ids);
    QString setOpacity(const DocumentCommand& c, const QStringList& ids);
    QString setVisible(const DocumentCommand& c, const QStringList& ids);
    QString rename(const DocumentCommand& c, const QStringList& ids);
    QString setText(const DocumentCommand& c, const QStringList& ids);
    QString curve(const DocumentCommand& c, const QStringList& ids);

    // Placement and structure (RunArrange.cpp).
    QString remove(const DocumentCommand& c, const QStringList& ids);
    QString move(const DocumentCommand& c, const QStringList& ids);
    QString resize(const DocumentCommand& c, const QStringList& ids);
    QString flip(const DocumentCommand& c, const QStringList& ids);
    QString sort(const DocumentCommand& c, const QStringList& ids);
    QString duplicate(const DocumentCommand& c, const QStringList& ids);

    // Operations that lean on the geometry, boolean and picture engines (RunShape.cpp).
    QString align(const DocumentCommand& c, const QStringList& ids);
    QString distribute(const DocumentCommand& c, const QStringList& ids);
    QString order(const DocumentCommand& c, const QStringList& ids);
    QString group(const DocumentCommand& c, const QStringList& ids);
    QString ungroup(const DocumentCommand& c, const QStringList& ids);
    // Making layers (RunAdd.cpp).
    QString add(const DocumentCommand& c);
    std::variant<Layer, QString> pathLayer(const DocumentCommand& c);
    std::optional<QString> addShape(const DocumentCommand& c, const std::optional<QString>& parent);
    std::optional<QString> artboardNamed(const QString& name) const;
    QString combine(const DocumentCommand& c, const QStringList& ids);
    QString flatten(const DocumentCommand& c, const QStringList& ids);
    QString punch(const DocumentCommand& c, const QStringList& ids);
    QString simplify(const DocumentCommand& c, const QStringList& ids);
    QString distort(const DocumentCommand& c, const QStringList& ids);
    QString pictureOp(const DocumentCommand& c, const QStringList& ids);
    QString putBack(const DocumentCommand& c, const QStringList& ids);
    QString eraseColor(const DocumentCommand& c, const QStringList& ids);
    QString keepSubjects(const DocumentCommand& c, const QStringList& ids);

    Page& m_page;
    // Finding layers by id; forgotten after every command that adds, removes
    // or reorders layers.
    mutable LayerWalk m_walk;
    QSet<QString> m_selection;
    const Page::PictureProvider& m_pixels;
    QStringList m_working;
    std::optional<QSet<QString>> m_chosen;
    int m_position = 0;
    qsizetype m_created = 0;

public:
    // How many layers one run may make in all (copies, additions, results).
    static constexpr qsizetype maxCreated = 10000;
    // Pictures are looked at no larger than this (longer side, pixels).
    static constexpr int analysisSide = 1024;
};

// The erases that take the chosen patches out of a picture shown as `imageSize`
// pixels over a frame of `size`, in the layer's space.
QList<EraseStroke> patchErases(const ColorPatches::Found& found, const QList<ColorPatches::Patch>& chosen,
                               QSizeF imageSize, QSizeF size);

// "1 layer", "3 layers".
QString layerCount(qsizetype count);
// "The layer was already there.", "The 3 layers were already in order."
QString unchanged(qsizetype count, const QString& state);
// `old` given a new width and/or height; one side alone keeps the proportions.
QSizeF sizedAs(QSizeF old, std::optional<double> width, std::optional<double> height);
