/*
 * Rings the ringer set through setRinger when there is one, else the system beep.
 */
#include "platform/Beep.h"

#include <QApplication>

namespace {

Beep::Ringer& currentRinger()
{
    static Beep::Ringer ringer;
    return ringer;
}

} // namespace

void Beep::ring()
{
    if (currentRinger()) {
        currentRinger()();
        return;
    }
    // Only a QApplication can beep; other application kinds stay silent.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()))
        QApplication::beep();
}

void Beep::setRinger(Ringer ringer) { currentRinger() = std::move(ringer); }
