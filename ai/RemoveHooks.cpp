/*
 * Holds one process-wide healer in a function-local static; healer() returns a copy of it, or a
 * Heal::fill lambda when none is set.
 */
#include "ai/RemoveHooks.h"

namespace {

RemoveHooks::Healer& installed()
{
    static RemoveHooks::Healer healer;
    return healer;
}

} // namespace

void RemoveHooks::setHealer(Healer healer) { installed() = std::move(healer); }

RemoveHooks::Healer RemoveHooks::healer()
{
    if (installed())
        return installed();
    return [](const QImage& picture, const QRectF& box) { return Heal::fill(picture, box); };
}
