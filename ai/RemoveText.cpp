/*
 * Formats the texts of a local fill and of the model offer, and does the box and size arithmetic
 * that Remove and Extend share. Numbers in the texts are printed with no decimals.
 */
#include "ai/RemoveText.h"

#include "models/ModelConnector.h"

#include <cmath>

QString RemoveText::offerLabel()
{
    return QStringLiteral("Use the model (") + ModelConnector::credits(kModelPrice) + QLatin1Char(')');
}

QString RemoveText::colorChangeNote(double colorChange)
{
    // Below 6 of 255 the surroundings count as one colour; otherwise the change is printed
    // rounded, so 12.4 gives "moves by 12 of 255".
    if (colorChange < 6)
        return QStringLiteral("Everything around the box is one color");
    return QStringLiteral("The color around the box moves by %1 of 255").arg(colorChange, 0, 'f', 0);
}

QString RemoveText::inwardNote(double inwardError)
{
    return QStringLiteral("Continuing it inward is off by %1 of 255 where I could check").arg(inwardError, 0, 'f', 0);
}

QString RemoveText::filledText(double inwardError)
{
    // Below 10 the fill reads as clean; from 10 on, the user is asked to look before keeping it.
    if (inwardError < 10)
        return QStringLiteral("Filled it in from what was around it. Nothing was sent anywhere.");
    return QStringLiteral("Filled it in from what was around it, but it's busy here \u2014 look before you keep it.");
}

QRectF RemoveText::pixelBox(const QRectF& unit, QSize pixels)
{
    // Each coordinate is scaled along its own axis: the unit box (0.25, 0.5, 0.5, 0.25) on 800×400
    // gives (200, 200, 400, 100).
    return QRectF(unit.x() * pixels.width(), unit.y() * pixels.height(), unit.width() * pixels.width(),
                  unit.height() * pixels.height());
}

bool RemoveText::saneAnswerSize(QSize answer, QSize shown)
{
    if (answer.isEmpty() || shown.isEmpty())
        return false;
    if (answer.width() > 2 * shown.width() || answer.height() > 2 * shown.height())
        return false;
    // The multiplication is done in qint64. A picture 1000 wide needs an answer at least 63 wide,
    // because 62 × 16 = 992 falls short and 63 × 16 = 1008 does not.
    if (qint64(answer.width()) * 16 < shown.width() || qint64(answer.height()) * 16 < shown.height())
        return false;
    // This is the answer's aspect divided by the shown one, so 1.0 is an exact match and the
    // accepted range is 0.95 to 1.05.
    const double proportion = (double(answer.width()) / answer.height()) / (double(shown.width()) / shown.height());
    return std::abs(proportion - 1) <= 0.05;
}
