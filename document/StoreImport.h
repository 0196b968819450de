#pragma once

#include "core/model/Document.h"
#include "document/DocumentStore.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

// What a foreign-format reader gives: the document, its pictures, notes about the
// import, and the fonts it had to substitute (asked for, used instead).
struct DocumentStore::Import {
    Document document;
    PictureTable images;
    QStringList notes;
    QList<QPair<QString, QString>> missingFonts;
};
