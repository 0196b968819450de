/*
 * Implements the Context helpers: blob turns a Kiwi index into that blob's bytes, and note and
 * missingFont record each distinct entry once, in the order first met.
 */
#include "core/formats/fig/FigContext.h"

namespace FigImport {

QByteArray Context::blob(const KiwiValue& index) const
{
    if (index.isAbsent())
        return QByteArray();
    const int64_t i = index.toInt(-1);
    if (i < 0 || i >= int64_t(blobs.size()))
        return QByteArray();
    return blobs[size_t(i)][QStringLiteral("bytes")].bytes();
}

void Context::note(const QString& text)
{
    if (!m_noted.contains(text)) {
        m_noted.insert(text);
        notes.append(text);
    }
}

void Context::missingFont(const QString& asked, const QString& used)
{
    const FontSubstitution entry{asked, used};
    if (!missingFonts.contains(entry))
        missingFonts.append(entry);
}

} // namespace FigImport
