/*
 * Derives and tests file names for native documents and tells imported foreign formats apart by
 * suffix.
 */
#include "core/source/TavelquillFile.h"

#include <QUrl>

QString TavelquillFile::suffix()
{
    return QStringLiteral("lq");
}

bool TavelquillFile::isOwnDocumentName(const QString& fileName)
{
    // The length test refuses a bare ".lq", which has no name before the suffix.
    return fileName.endsWith(QLatin1Char('.') + suffix(), Qt::CaseInsensitive)
        && fileName.size() > suffix().size() + 1;
}

QString TavelquillFile::normalisedName(const QString& fileName)
{
    return isOwnDocumentName(fileName) ? fileName : fileName + QLatin1Char('.') + suffix();
}

QString TavelquillFile::baseName(const QString& fileName)
{
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    // dot > 0 keeps names like ".lq" or "photo" whole.
    return dot > 0 ? fileName.left(dot) : fileName;
}

bool TavelquillFile::isImportedFormat(const QString& pathOrUrl)
{
    const QUrl url(pathOrUrl);
    const QString path = url.isLocalFile() ? url.toLocalFile() : pathOrUrl;
    const QString name = path.section(QLatin1Char('/'), -1).toLower();
    for (const char* imported : {".svg", ".svgz", ".sketch", ".fig"}) {
        if (name.endsWith(QLatin1String(imported)))
            return true;
    }
    return false;
}
