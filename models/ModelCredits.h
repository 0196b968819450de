#pragma once

#include <QString>

// A model price as the menus show it: the price times 100 rounded to the nearest whole
// number (halves away from zero), then " credit", plus "s" unless the number is 1.
QString modelCredits(double price);
