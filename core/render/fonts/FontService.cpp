/*
 * Builds a process-wide table of installed outline faces from fontconfig once, and answers which
 * face draws a given font name. The constructor lists fonts under the fontconfig lock. It drops
 * bitmap-only, nameless and duplicate entries, sorts by family and then plainest face first, and
 * builds the Lookup indexes and generic-fallback heads. resolve tries exact and case-folded
 * PostScript names, then family names, then a fontconfig substitute. Substitutes are matched under
 * the fontconfig lock and kept per family part under their own lock, so each missing family asks
 * fontconfig once.
 */
#include "core/render/fonts/FontService.h"


#include <QFontInfo>
#include <QHash>
#include <QMutex>
#include <QSet>

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <tuple>

namespace {

// Reads only the first value of the object; an absent or null value gives an empty string, which
// the constructor treats as a missing family or file.
QString patternString(FcPattern* pattern, const char* object)
{
    FcChar8* value = nullptr;
    if (FcPatternGetString(pattern, object, 0, &value) != FcResultMatch || !value)
        return {};
    return QString::fromUtf8(reinterpret_cast<const char*>(value));
}

// Any result other than a match, including a value of another type, yields `fallback`.
int patternInt(FcPattern* pattern, const char* object, int fallback)
{
    int value = fallback;
    if (FcPatternGetInteger(pattern, object, 0, &value) != FcResultMatch)
        return fallback;
    return value;
}

// Absent integers take the regular, roman, normal-width defaults, so a pattern without a weight
// sorts as a regular face.
FontFace faceFromPattern(FcPattern* pattern)
{
    FontFace face;
    face.postScriptName = patternString(pattern, FC_POSTSCRIPT_NAME);
    face.family = patternString(pattern, FC_FAMILY);
    face.style = patternString(pattern, FC_STYLE);
    face.file = patternString(pattern, FC_FILE);
    face.index = patternInt(pattern, FC_INDEX, 0);
    face.weight = patternInt(pattern, FC_WEIGHT, FC_WEIGHT_REGULAR);
    face.slant = patternInt(pattern, FC_SLANT, FC_SLANT_ROMAN);
    face.width = patternInt(pattern, FC_WIDTH, FC_WIDTH_NORMAL);
    return face;
}

// Regular faces first, so "the family's first face" is its plainest one.
bool faceOrder(const FontFace& a, const FontFace& b)
{
    // Orders by distance from normal width, then distance from regular weight, then raw weight,
    // slant and style name. A normal bold (weight 200) gives (0, 120, …) and sorts after the
    // normal regular's (0, 0, …), but before a condensed regular (width 75), whose key starts at
    // 25.
    auto key = [](const FontFace& f) {
        return std::make_tuple(std::abs(f.width - FC_WIDTH_NORMAL), std::abs(f.weight - FC_WEIGHT_REGULAR),
                               f.weight, f.slant, f.style);
    };
    return key(a) < key(b);
}

QMutex& fontconfigLock()
{
    // One lock for every fontconfig call in this file: the table build, the generic heads and
    // substitute matching.
    static QMutex lock;
    return lock;
}

QStringList patternFamilies(FcPattern* pattern)
{
    QStringList families;
    FcChar8* value = nullptr;
    // Walks every family value of the pattern in order until an index has no match, skipping null
    // values.
    for (int i = 0; FcPatternGetString(pattern, FC_FAMILY, i, &value) == FcResultMatch; ++i) {
        if (value)
            families.append(QString::fromUtf8(reinterpret_cast<const char*>(value)));
    }
    return families;
}

// A pattern for an outline face of the family after fontconfig's rules ran on it:
// its family list is the family, its aliases, then the generic fallbacks. The
// caller destroys it; the fontconfig lock is held.
FcPattern* substitutedPattern(const QString& family)
{
    // Asking for outlines keeps fontconfig's rules from steering the family toward bitmap faces;
    // the substitute steps add the configured aliases and fallbacks to the family list.
    FcPattern* pattern = FcPatternCreate();
    const QByteArray familyUtf8 = family.toUtf8();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(familyUtf8.constData()));
    FcPatternAddBool(pattern, FC_OUTLINE, FcTrue);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    return pattern;
}

// The first family each generic name stands for (case-folded): where the generic
// fallbacks begin in a family's substituted list. The fontconfig lock is held.
QSet<QString> genericHeads()
{
    QSet<QString> heads;
    // A generic whose substituted list is empty adds no head, so alias scanning for that generic
    // only stops at the end of the list.
    for (const char* generic : {"sans-serif", "serif", "monospace"}) {
        FcPattern* pattern = substitutedPattern(QString::fromLatin1(generic));
        const QStringList families = patternFamilies(pattern);
        FcPatternDestroy(pattern);
        if (!families.isEmpty())
            heads.insert(families.first().toCaseFolded());
    }
    return heads;
}

// The weight and slant the style part of a PostScript name asks for, in
// fontconfig's units: "Helvetica-BoldOblique" → bold, oblique.
std::pair<int, int> requestedStyle(const QString& name)
{
    // Only text after a dash at position 1 or later counts; "Helvetica" or "-Bold" give regular
    // roman.
    const qsizetype dash = name.indexOf(QLatin1Char('-'));
    const QString style = dash > 0 ? name.mid(dash + 1).toCaseFolded() : QString();
    const auto has = [&style](const char* word) { return style.contains(QLatin1String(word)); };
    int weight = FC_WEIGHT_REGULAR;
    // Compound words are tested before the words they contain: "extrabold" before "bold",
    // "extralight" before "light". "Helvetica-SemiBoldItalic" folds to "semibolditalic" and gives
    // demibold, italic.
    if (has("black") || has("heavy"))
        weight = FC_WEIGHT_BLACK;
    else if (has("extrabold") || has("ultrabold"))
        weight = FC_WEIGHT_EXTRABOLD;
    else if (has("semibold") || has("demibold"))
        weight = FC_WEIGHT_DEMIBOLD;
    else if (has("bold"))
        weight = FC_WEIGHT_BOLD;
    else if (has("medium"))
        weight = FC_WEIGHT_MEDIUM;
    else if (has("extralight") || has("ultralight"))
        weight = FC_WEIGHT_EXTRALIGHT;
    else if (has("light"))
        weight = FC_WEIGHT_LIGHT;
    else if (has("thin"))
        weight = FC_WEIGHT_THIN;
    // Oblique maps to the italic value; styledFace only compares roman against non-roman.
    const int slant = has("italic") || has("oblique") ? FC_SLANT_ITALIC : FC_SLANT_ROMAN;
    return {weight, slant};
}

} // namespace

// Indexes over the face table (built once with it) and the substitutes
// matched so far.
struct FontService::Lookup {
    // Face indexes point into the sorted m_faces. Among names that fold alike, the one sorted
    // first wins.
    QHash<QString, int> byPostScript;       // exact name -> first face with it
    QHash<QString, int> byFoldedPostScript; // case-folded name -> first face with it
    // Each family's faces are copied in sorted order, so the first is its plainest face.
    QHash<QString, QList<FontFace>> byFamily;
    QHash<QString, QString> byFoldedFamily; // case-folded family -> first family with it

    QSet<QString> genericHeads; // see genericHeads()

    // A lock separate from the fontconfig one, so cached substitute reads never wait on a match in
    // progress.
    QMutex substitutesLock;
    QHash<QString, Substitute> substitutes; // by the family asked for
};

const FontService& FontService::shared()
{
    static const FontService service; // thread-safe initialisation
    return service;
}

FontService::FontService()
{
    // Held for the whole build, including genericHeads(), which expects the lock to be held.
    QMutexLocker locker(&fontconfigLock());
    FcInit();
    // An empty pattern matches every installed font.
    FcPattern* pattern = FcPatternCreate();
    FcObjectSet* objects = FcObjectSetBuild(FC_POSTSCRIPT_NAME, FC_FAMILY, FC_STYLE, FC_FILE, FC_INDEX, FC_WEIGHT,
                                            FC_SLANT, FC_WIDTH, FC_OUTLINE, nullptr);
    FcFontSet* set = FcFontList(nullptr, pattern, objects);
    QSet<QString> seen;
    if (set) {
        for (int i = 0; i < set->nfont; ++i) {
            // Starts true, so a pattern that lacks the outline flag is kept.
            FcBool outline = FcTrue;
            FcPatternGetBool(set->fonts[i], FC_OUTLINE, 0, &outline);
            FontFace face = faceFromPattern(set->fonts[i]);
            // Bitmap-only faces have no outlines to draw or convert.
            if (!outline || face.family.isEmpty() || face.file.isEmpty())
                continue;
            // A face without a PostScript name gets "Family-Style", for example "Foo-Bold Italic".
            if (face.postScriptName.isEmpty())
                face.postScriptName = face.family + QLatin1Char('-') + face.style;
            // Duplicate names keep the face fontconfig listed first.
            if (seen.contains(face.postScriptName))
                continue;
            seen.insert(face.postScriptName);
            m_faces.append(face);
        }
        FcFontSetDestroy(set);
    }
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);

    // Families compare case-sensitively here, so the faces of one family stay together.
    std::sort(m_faces.begin(), m_faces.end(), [](const FontFace& a, const FontFace& b) {
        if (a.family != b.family)
            return a.family < b.family;
        return faceOrder(a, b);
    });
    QSet<QString> families;
    for (const FontFace& face : std::as_const(m_faces)) {
        if (!families.contains(face.family)) {
            families.insert(face.family);
            m_families.append(face.family);
        }
    }
    // Stable, so families equal except for case keep their case-sensitive order from the face
    // sort.
    std::stable_sort(m_families.begin(), m_families.end(),
                     [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });

    m_lookup = std::make_unique<Lookup>();
    for (int i = 0; i < m_faces.size(); ++i) {
        const FontFace& face = m_faces.at(i);
        if (!m_lookup->byPostScript.contains(face.postScriptName))
            m_lookup->byPostScript.insert(face.postScriptName, i);
        const QString folded = face.postScriptName.toCaseFolded();
        if (!m_lookup->byFoldedPostScript.contains(folded))
            m_lookup->byFoldedPostScript.insert(folded, i);
        // Appending in sorted order keeps each family's regular faces first.
        m_lookup->byFamily[face.family].append(face);
    }
    for (const QString& family : std::as_const(m_families)) {
        const QString folded = family.toCaseFolded();
        if (!m_lookup->byFoldedFamily.contains(folded))
            m_lookup->byFoldedFamily.insert(folded, family);
    }
    // Computed once, so substitute matching never reruns the generic lookups.
    m_lookup->genericHeads = genericHeads();
}

FontService::~FontService() = default;

QList<FontFace> FontService::faces(const QString& family) const
{
    // An unknown or differently cased family yields an empty list.
    return m_lookup->byFamily.value(family);
}

std::optional<FontFace> FontService::face(const QString& postScriptName) const
{
    if (postScriptName.isEmpty())
        return std::nullopt;
    // The exact name is tried first; a case-folded name such as "arial-boldmt" is the fallback.
    if (const auto exact = m_lookup->byPostScript.constFind(postScriptName); exact != m_lookup->byPostScript.cend())
        return m_faces.at(*exact);
    const auto folded = m_lookup->byFoldedPostScript.constFind(postScriptName.toCaseFolded());
    if (folded == m_lookup->byFoldedPostScript.cend())
        return std::nullopt;
    return m_faces.at(*folded);
}

std::optional<QString> FontService::familyOf(const QString& name) const
{
    // A PostScript name wins over a family of the same spelling. A family found case-insensitively
    // is returned in its installed spelling.
    if (auto found = face(name))
        return found->family;
    const auto family = m_lookup->byFoldedFamily.constFind(name.toCaseFolded());
    if (family == m_lookup->byFoldedFamily.cend())
        return std::nullopt;
    return *family;
}

std::optional<FontMatch> FontService::resolve(const QString& name) const
{
    if (auto found = face(name))
        return FontMatch{*found, false};
    // A family name resolves to the family's first, plainest face.
    if (auto family = familyOf(name)) {
        const QList<FontFace> members = faces(*family);
        if (!members.isEmpty())
            return FontMatch{members.first(), false};
    }
    const Substitute found = substitute(name);
    // A metric twin counts as a match. It is drawn in the twin's face nearest the style the name
    // asks for, or in the matched face when the family has no faces.
    if (found.face && found.metricTwin)
        return FontMatch{styledFace(found.face->family, name).value_or(*found.face), false};
    if (found.face)
        return FontMatch{*found.face, true};
    // When fontconfig's match is not in the table, the first face of the alphabetically first
    // family stands in.
    if (!m_faces.isEmpty())
        return FontMatch{m_faces.first(), true};
    return std::nullopt;
}

FontService::Substitute FontService::substitute(const QString& name) const
{
    // A PostScript name often reads "Family-Style": ask for the family part.
    QString family = name;
    // "Helvetica-BoldOblique" is cached and matched as "Helvetica", so every style of a missing
    // family shares one fontconfig match. A leading dash keeps the whole name.
    const qsizetype dash = family.indexOf(QLatin1Char('-'));
    if (dash > 0)
        family.truncate(dash);
    {
        QMutexLocker locker(&m_lookup->substitutesLock);
        const auto held = m_lookup->substitutes.constFind(family);
        if (held != m_lookup->substitutes.cend())
            return *held;
    }
    // Matched outside substitutesLock, so two threads may match one family at once; the later
    // insert replaces the earlier. Empty results are cached too, and never retried.
    const Substitute matched = matchSubstitute(family);
    QMutexLocker locker(&m_lookup->substitutesLock);
    m_lookup->substitutes.insert(family, matched);
    return matched;
}

FontService::Substitute FontService::matchSubstitute(const QString& family) const
{
    // Every fontconfig call below runs under this lock. It is released once the strings are copied
    // out and before scanning the immutable face table.
    QMutexLocker locker(&fontconfigLock());
    FcPattern* pattern = substitutedPattern(family);
    const QStringList asked = patternFamilies(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (!match)
        return {};
    const QString postScriptName = patternString(match, FC_POSTSCRIPT_NAME);
    const QString file = patternString(match, FC_FILE);
    QSet<QString> matchedFamilies;
    for (const QString& name : patternFamilies(match))
        matchedFamilies.insert(name.toCaseFolded());
    FcPatternDestroy(match);
    locker.unlock();

    // The families between the one asked for and the first generic fallback are the
    // aliases fontconfig's rules give it: its metric twins.
    Substitute found;
    // Index 0 is the family asked for itself. The scan stops at the first generic head, because
    // families after it are fallbacks, not aliases. A twin is an alias the matched font also
    // carries as a family name.
    for (qsizetype i = 1; i < asked.size(); ++i) {
        const QString folded = asked.at(i).toCaseFolded();
        if (m_lookup->genericHeads.contains(folded))
            break;
        if (matchedFamilies.contains(folded)) {
            found.metricTwin = true;
            break;
        }
    }
    // Maps fontconfig's choice back to the table by PostScript name or file. For a collection
    // file, the first face from that file in sorted order wins.
    for (const FontFace& face : m_faces) {
        if (face.postScriptName == postScriptName || (!file.isEmpty() && face.file == file)) {
            found.face = face;
            return found;
        }
    }
    // A matched font that is missing from the table, for example one dropped as bitmap-only,
    // yields an empty Substitute and loses its twin flag.
    return {};
}

std::optional<FontFace> FontService::styledFace(const QString& family, const QString& name) const
{
    const QList<FontFace> members = faces(family);
    if (members.isEmpty())
        return std::nullopt;
    const auto [weight, slant] = requestedStyle(name);
    // Ranks by width distance, then by whether the roman-or-slanted kind differs, then by weight
    // distance. For "Helvetica-BoldOblique" (200, italic), any normal-width italic beats every
    // roman face, and among italics the weight nearest 200 wins.
    const auto distance = [weight = weight, slant = slant](const FontFace& face) {
        return std::make_tuple(std::abs(face.width - FC_WIDTH_NORMAL), (face.slant != FC_SLANT_ROMAN) != (slant != FC_SLANT_ROMAN),
                               std::abs(face.weight - weight));
    };
    // members is non-empty here. Ties go to the earlier face in the table's order.
    return *std::min_element(members.cbegin(), members.cend(),
                             [&](const FontFace& a, const FontFace& b) { return distance(a) < distance(b); });
}

QFont FontService::qfont(const FontFace& face, double size)
{
    QFont font(face.family);
    font.setStyleName(face.style);
    // Text lays out at the default device resolution; point sizes scale by it.
    static const double pointsPerUnit = [] {
        QFont probe;
        probe.setPointSizeF(72);
        const int dotsPerInch = QFontInfo(probe).pixelSize();
        // A zero or negative pixel size gives a factor of 1.
        return dotsPerInch > 0 ? 72.0 / dotsPerInch : 1.0;
    }();
    // A non-positive size is drawn at 1.
    font.setPointSizeF((size > 0 ? size : 1.0) * pointsPerUnit);
    font.setKerning(true);
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setStyleStrategy(QFont::StyleStrategy(QFont::PreferOutline | QFont::ForceOutline));
    return font;
}
