#include "models/ModelCredits.h"

#include <cmath>

QString modelCredits(double price)
{
    // std::llround rounds halves away from zero, as the price texts do.
    const long long count = std::llround(price * 100.0);
    return QString::number(count) + (count == 1 ? QStringLiteral(" credit") : QStringLiteral(" credits"));
}
