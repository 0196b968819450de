#pragma once

#include "core/imaging/Heal.h"

#include <functional>
#include <optional>

// The local routine Remove fills a box with. Tests put in one with scores of their
// choosing; everything else uses Heal::fill. Set it before a run starts: the run
// takes its own copy.
namespace RemoveHooks {

using Healer = std::function<std::optional<Heal::Result>(const QImage& picture, const QRectF& box)>;

// An empty healer puts Heal::fill back.
void setHealer(Healer healer);
Healer healer();

} // namespace RemoveHooks
