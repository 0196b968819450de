#pragma once

#include <QFont>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

// One installed face as fontconfig lists it.
struct FontFace {
    QString postScriptName;
    QString family;  // the face's first (preferred) family name
    QString style;   // its face label ("Regular", "Bold Italic", "Book", ...)
    QString file;
    int index = 0;   // face index inside a collection file
    int weight = 80; // fontconfig weight (80 regular, 200 bold)
    int slant = 0;   // fontconfig slant (0 roman, 100 italic, 110 oblique)
    int width = 100; // fontconfig width (100 normal, 75 condensed)

    bool operator==(const FontFace&) const = default;
};

// A font name that was not installed and the face drawn in its place. Every read
// and every layout reports its own substitutions in its result.
struct FontSubstitution {
    QString requested;
    QString used; // PostScript name of the face used

    bool operator==(const FontSubstitution&) const = default;
};

// The answer to "which face draws this font name".
struct FontMatch {
    FontFace face;
    // The name was neither a PostScript name nor a family, and fontconfig had no
    // metric-compatible twin for it (Liberation Sans for Helvetica or Arial, ...).
    bool substituted = false;
};

// The installed fonts, read once from fontconfig. Lookups by PostScript name,
// by family, and the substitute for a name that is not installed.
//
// Thread-safe: the face table is built once on first use and never changes
// afterwards (fonts installed while the process runs are not seen); fontconfig
// matching for substitutes runs under a lock. Lookups go through indexes built
// with the table, and each substitute is matched once and kept for the life
// of the table, so a file with thousands of text layers asks fontconfig once
// per missing font.
class FontService {
public:
    static const FontService& shared();

    // Installed family names, sorted case-insensitively, no duplicates.
    const QStringList& families() const { return m_families; }
    // The faces of a family (exact name), regular faces first: by width
    // (normal first), then weight, then slant. Empty when not installed.
    QList<FontFace> faces(const QString& family) const;
    // The face with this PostScript name (exact, then case-insensitive).
    std::optional<FontFace> face(const QString& postScriptName) const;
    // The family of an installed face named by PostScript name or by family
    // name; nothing when the name is neither.
    std::optional<QString> familyOf(const QString& name) const;
    // The face for a font name: the face with that PostScript name, else the
    // regular face of the family with that name, else fontconfig's substitute.
    // A substitute that fontconfig's metric aliases name for the family (the
    // standard PostScript and office fonts' metric twins: Helvetica and Arial →
    // Liberation Sans, Times → Liberation Serif, Courier → Liberation Mono) lays
    // text out exactly as the font asked for: it counts as a match, in the twin's
    // face nearest the weight and slant the name's style part asks for
    // ("Helvetica-BoldOblique" → "LiberationSans-BoldItalic"). Any other
    // substitute has `substituted` set. Only an empty font table yields nothing.
    std::optional<FontMatch> resolve(const QString& name) const;

    // A QFont that selects the face with an em of `size` page units (the
    // layout's default device resolution taken out), no hinting, kerning on.
    // Letter spacing set on it in absolute units is in page units too.
    static QFont qfont(const FontFace& face, double size);

    ~FontService();

private:
    FontService();
    struct Substitute {
        std::optional<FontFace> face;
        bool metricTwin = false; // one of the family's metric aliases
    };
    Substitute substitute(const QString& name) const;
    Substitute matchSubstitute(const QString& family) const;
    // The face of `family` nearest the weight and slant that the style part of a
    // PostScript name asks for ("Bold", "Oblique", "SemiBoldItalic", ...).
    std::optional<FontFace> styledFace(const QString& family, const QString& name) const;

    struct Lookup;
    QList<FontFace> m_faces;
    QStringList m_families;
    std::unique_ptr<Lookup> m_lookup;
};
