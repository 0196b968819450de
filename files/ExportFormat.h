#pragma once

#include <QString>

// The kinds of file Export writes (`DocumentStore::ExportFormat`), in a header of their
// own so that views choosing one need not depend on the whole store.
enum class ExportFormat { svg, png, jpg };

// "svg", "png", "jpg": the file extension written.
inline QString extensionOf(ExportFormat format)
{
    switch (format) {
    case ExportFormat::svg:
        return QStringLiteral("svg");
    case ExportFormat::png:
        return QStringLiteral("png");
    case ExportFormat::jpg:
        return QStringLiteral("jpg");
    }
    return QString();
}
