#pragma once

#include "document/DocumentStore.h"

#include <QPointF>
#include <QString>

// A new board made beside a layer's artboard (DocumentStore::boardBeside): the board's
// id, and the layer's position inside its own artboard ((0, 0) on none), where a result
// belongs on the new board.
struct DocumentStore::BoardBeside {
    QString id;
    QPointF offset;
};
