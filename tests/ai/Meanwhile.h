#pragma once

#include "core/commands/DocumentCommand.h"
#include "core/source/DocumentSource.h"
#include "core/source/PictureKey.h"
#include "document/DocumentStore.h"
#include "tests/files/PixelFixtures.h"

#include <QMetaType>
#include <QTest>

// What happens to the picture layer "pic" (named "Picture") of a pixelfixtures store while
// a picture tool works on it, and what the tool says at the end when its result goes nowhere.
namespace meanwhile {

enum class Change { deleted, pageLeft, replaced, erased, moved };

inline const QList<QPair<Change, const char*>>& changes()
{
    static const QList<QPair<Change, const char*>> all{{Change::deleted, "deleted by an agent"},
                                                       {Change::pageLeft, "page left"},
                                                       {Change::replaced, "picture replaced"},
                                                       {Change::erased, "erased"},
                                                       {Change::moved, "moved"}};
    return all;
}

// Makes the change as the user or an agent would.
inline void happen(DocumentStore& store, Change change)
{
    const QString pic = QStringLiteral("pic");
    switch (change) {
    case Change::deleted: {
        const QList<DocumentCommand> deletion =
            DocumentCommand::decodeReport(QByteArray(R"({"op":"delete","name":"Picture"})")).commands;
        QCOMPARE(store.run(deletion), QStringLiteral("Deleted 1 layer."));
        break;
    }
    case Change::pageLeft:
        store.addPage();
        QVERIFY(store.page() && !store.page()->contains(pic));
        break;
    case Change::replaced: {
        const QByteArray other = pixelfixtures::png(pixelfixtures::redPicture(30, 20, QRect(0, 0, 10, 10)));
        const QString key = PictureKey::of(other);
        store.setSource(store.source()->adding(other, key));
        store.edit({pic}, QStringLiteral("Replace"), std::nullopt,
                   [&key](Layer& layer) { layer.kind = LayerKind::makeImage(key); });
        break;
    }
    case Change::erased:
        store.eraseRect(pic, QRectF(0, 0, 20, 20));
        QVERIFY(!store.page()->find(pic)->eraseStrokes.isEmpty());
        break;
    case Change::moved:
        store.edit({pic}, QStringLiteral("Move"), std::nullopt, [](Layer& layer) { layer.frame.translate(40, 30); });
        break;
    }
}

// What the tool says after the change; empty when its result still goes in.
inline QString unchangedText(Change change)
{
    switch (change) {
    case Change::deleted:
    case Change::pageLeft:
        return QStringLiteral("The picture is no longer on the page, so nothing was changed");
    case Change::replaced:
    case Change::erased:
        return QStringLiteral("The picture was edited in the meantime, so nothing was changed");
    case Change::moved:
        break;
    }
    return {};
}

} // namespace meanwhile

Q_DECLARE_METATYPE(meanwhile::Change)
