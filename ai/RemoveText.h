#pragma once

#include <QRectF>
#include <QSize>
#include <QString>

// The words Remove and Remove Background use in the chat and on the status line, and
// the box arithmetic they share with Extend Image.
namespace RemoveText {

inline const QString kRemove = QStringLiteral("Remove");
inline const QString kRemoveBackground = QStringLiteral("Remove Background");
inline const QString kChanges = QStringLiteral("changes");
inline const QString kStopped = QStringLiteral("Stopped.");
inline const QString kRemoveStopped = QStringLiteral("Remove stopped");
inline const QString kCantRead = QStringLiteral("Remove can't read that picture.");

// What a model run costs, as the offer and the menus show it.
constexpr double kModelPrice = 0.4;
// Pictures go to the service as PNG of at most this many bytes.
constexpr qint64 kPayloadLimit = 12'582'912;

// "Use the model (40 credits)".
QString offerLabel();
// The notes of a local fill: how much the colour around the box moves, and how far
// continuing it inward misses.
QString colorChangeNote(double colorChange);
QString inwardNote(double inwardError);
// The result line of a local fill: clean under 10, busy from 10.
QString filledText(double inwardError);

// A unit box (fractions of the picture) as pixels of a picture of `pixels`.
QRectF pixelBox(const QRectF& unit, QSize pixels);

// Whether a model's repainted picture of `answer` pixels can stand for a picture of
// `shown` pixels: the same proportions within 5 %, and each side at most twice and at
// least a sixteenth of the picture's.
bool saneAnswerSize(QSize answer, QSize shown);

} // namespace RemoveText
