/*
 * Builds a picture key from the CRC-32 and byte count of some bytes, checks text against that
 * form, and compares a key with the one some bytes give.
 */
#include "core/source/PictureKey.h"

#include "core/source/Zip.h"

#include <QRegularExpression>

QString PictureKey::of(const QByteArray& bytes)
{
    return QStringLiteral("images/%1-%2.png").arg(Zip::crc32(bytes)).arg(bytes.size());
}

bool PictureKey::isValid(const QString& key)
{
    static const QRegularExpression pattern(QStringLiteral("^images/([0-9]{1,10})-([0-9]{1,15})\\.png$"));
    const QRegularExpressionMatch match = pattern.match(key);
    if (!match.hasMatch())
        return false;
    bool ok = false;
    const qulonglong crc = match.captured(1).toULongLong(&ok);
    // Ten digits reach 9999999999, past 32 bits, so the captured CRC is range-checked after the
    // pattern matches.
    return ok && crc <= 0xFFFFFFFFull;
}

bool PictureKey::matches(const QString& key, const QByteArray& bytes)
{
    return key == of(bytes);
}
