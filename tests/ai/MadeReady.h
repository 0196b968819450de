#pragma once

#include <QString>
#include <QTest>

// The rows of a picture tool's test of its picture changed while the picture is made ready
// to send: the change ("deleted", "page left", "erased", "moved") and what the tool then
// says (nothing for a moved picture, which goes on as it was taken).
inline void madeReadyRows()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("text");
    const QString gone = QStringLiteral("The picture is no longer on the page, so nothing was changed");
    QTest::newRow("deleted") << "deleted" << gone;
    QTest::newRow("page left") << "page left" << gone;
    QTest::newRow("erased") << "erased" << QStringLiteral("The picture was edited in the meantime, so nothing was changed");
    QTest::newRow("moved") << "moved" << QString();
}
