#include "core/render/fonts/FontService.h"


#include <QFontInfo>
#include <QHash>
#include <QMutex>
#include <QSet>

#include <fontconfig/fontconfig.h>

namespace {

QString patternString(FcPattern* pattern, const char* object)
{
    FcChar8* value = nullptr;
    if (FcPatternGetString(pattern, object, 0, &value) != FcResultMatch || !value)
        return {};
    return QString::fromUtf8(reinterpret_cast<const char*>(value));
}

int patternInt(FcPattern* pattern, const char* object, int fallback)
{
    int value = fallback;
    if (FcPatternGetInteger(pattern, object, 0, &value) != FcResultMatch)
        return fallback;
    return value;
}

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
    auto key = [](const FontFace& f) {
        return std::make_tuple(std::abs(f.width - FC_WIDTH_NORMAL), std::abs(f.weight - FC_WEIGHT_REGULAR),
                               f.weight, f.slant, f.style);
    };
    return key(a) < key(b);
}

QMutex& fontconfigLock()
{
    static QMutex lock;
    return lock;
}

} // namespace

// Indexes over the face table (built once with it) and the substitutes
// matched so far.
struct FontService::Lookup {
    QHash<QString, int> byPostScript;       // exact name -> first face with it
    QHash<QString, int> byFoldedPostScript; // case-folded name -> first face with it
    QHash<QString, QList<FontFace>> byFamily;
    QHash<QString, QString> byFoldedFamily; // case-folded family -> first family with it

    QMutex substitutesLock;
    QHash<QString, std::optional<FontFace>> substitutes; // by the family asked for
};

const FontService& FontService::shared()
{
    static const FontService service; // thread-safe initialisation
    return service;
}

FontService::FontService()
{
    QMutexLocker locker(&fontconfigLock());
    FcInit();
    FcPattern* pattern = FcPatternCreate();
    FcObjectSet* objects = FcObjectSetBuild(FC_POSTSCRIPT_NAME, FC_FAMILY, FC_STYLE, FC_FILE, FC_INDEX, FC_WEIGHT,
                                            FC_SLANT, FC_WIDTH, FC_OUTLINE, nullptr);
    FcFontSet* set = FcFontList(nullptr, pattern, objects);
    QSet<QString> seen;
    if (set) {
        for (int i = 0; i < set->nfont; ++i) {
            FcBool outline = FcTrue;
            FcPatternGetBool(set->fonts[i], FC_OUTLINE, 0, &outline);
            FontFace face = faceFromPattern(set->fonts[i]);
            // Bitmap-only faces have no outlines to draw or convert.
            if (!outline || face.family.isEmpty() || face.file.isEmpty())
                continue;
            if (face.postScriptName.isEmpty())
                face.postScriptName = face.family + QLatin1Char('-') + face.style;
            if (seen.contains(face.postScriptName))
                continue;
            seen.insert(face.postScriptName);
            m_faces.append(face);
        }
        FcFontSetDestroy(set);
    }
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);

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
        m_lookup->byFamily[face.family].append(face);
    }
    for (const QString& family : std::as_const(m_families)) {
        const QString folded = family.toCaseFolded();
        if (!m_lookup->byFoldedFamily.contains(folded))
            m_lookup->byFoldedFamily.insert(folded, family);
    }
}

FontService::~FontService() = default;

QList<FontFace> FontService::faces(const QString& family) const
{
    return m_lookup->byFamily.value(family);
}

std::optional<FontFace> FontService::face(const QString& postScriptName) const
{
    if (postScriptName.isEmpty())
        return std::nullopt;
    if (const auto exact = m_lookup->byPostScript.constFind(postScriptName); exact != m_lookup->byPostScript.cend())
        return m_faces.at(*exact);
    const auto folded = m_lookup->byFoldedPostScript.constFind(postScriptName.toCaseFolded());
    if (folded == m_lookup->byFoldedPostScript.cend())
        return std::nullopt;
    return m_faces.at(*folded);
}

std::optional<QString> FontService::familyOf(const QString& name) const
{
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
    if (auto family = familyOf(name)) {
        const QList<FontFace> members = faces(*family);
        if (!members.isEmpty())
            return FontMatch{members.first(), false};
    }
    if (auto found = substitute(name))
        return FontMatch{*found, true};
    if (!m_faces.isEmpty())
        return FontMatch{m_faces.first(), true};
    return std::nullopt;
}

std::optional<FontFace> FontService::substitute(const QString& name) const
{
    // A PostScript name often reads "Family-Style": ask for the family part.
    QString family = name;
    const qsizetype dash = family.indexOf(QLatin1Char('-'));
    if (dash > 0)
        family.truncate(dash);
    {
        QMutexLocker locker(&m_lookup->substitutesLock);
        const auto held = m_lookup->substitutes.constFind(family);
        if (held != m_lookup->substitutes.cend())
            return *held;
    }
    const std::optional<FontFace> matched = matchSubstitute(family);
    QMutexLocker locker(&m_lookup->substitutesLock);
    m_lookup->substitutes.insert(family, matched);
    return matched;
}

std::optional<FontFace> FontService::matchSubstitute(const QString& family) const
{
    QMutexLocker locker(&fontconfigLock());
    FcPattern* pattern = FcPatternCreate();
    const QByteArray familyUtf8 = family.toUtf8();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(familyUtf8.constData()));
    FcPatternAddBool(pattern, FC_OUTLINE, FcTrue);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (!match)
        return std::nullopt;
    const QString postScriptName = patternString(match, FC_POSTSCRIPT_NAME);
    const QString file = patternString(match, FC_FILE);
    FcPatternDestroy(match);
    locker.unlock();
    for (const FontFace& face : m_faces) {
        if (face.postScriptName == postScriptName || (!file.isEmpty() && face.file == file))
            return face;
    }
    return std::nullopt;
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
        return dotsPerInch > 0 ? 72.0 / dotsPerInch : 1.0;
    }();
    font.setPointSizeF((size > 0 ? size : 1.0) * pointsPerUnit);
    font.setKerning(true);
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setStyleStrategy(QFont::StyleStrategy(QFont::PreferOutline | QFont::ForceOutline));
    return font;
}
