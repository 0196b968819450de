#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

// The font lists of the text inspector: installed families and the faces of a
// family, over FontService. Values are family names in a family list and
// PostScript names in a face list.
//
// The installed list and the per-family face lists are built once per run and
// never refreshed. Thread-safe (the caches sit behind a lock), though the
// inspector calls it from the main thread only.
namespace Faces {

struct Choice {
    QString value;
    QString label;
    std::optional<QString> preview; // font the label is drawn in; absent: the menu font

    bool operator==(const Choice&) const = default;
};

// Every installed family (value = label = preview = family), in FontService order.
const QList<Choice>& installed();

// The installed list when it holds `family`; otherwise the list plus an entry
// for `family` without a preview, sorted by label (case-sensitive, stable).
QList<Choice> families(const QString& family);

// The faces of `family` (value = PostScript name, label = face name,
// preview = PostScript name). Never empty: an unknown family yields one entry
// "Regular" whose value is `fallback` (that entry is not cached).
QList<Choice> members(const QString& family, const QString& fallback);

// The family that a font name belongs to, or the name itself when unknown.
QString family(const QString& fontName);

// The face label of a font name, "Regular" when it is not among its family's faces.
QString face(const QString& fontName);

// The PostScript name of the face of `family` labelled `label` (any case), else
// of its "Regular" face, else of its first face.
std::optional<QString> member(const QString& label, const QString& family);

} // namespace Faces
