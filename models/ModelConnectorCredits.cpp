#include "models/ModelConnector.h"

#include <cmath>

QString ModelConnector::credits(double price)
{
    // std::round rounds halves away from zero, as the price texts do.
    const long long count = std::llround(price * 100.0);
    return QString::number(count) + (count == 1 ? QStringLiteral(" credit") : QStringLiteral(" credits"));
}
