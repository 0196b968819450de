/*
 * When Workers::quit() reports work still running, settings are synced and streams flushed, then
 * the process exits at once with the stored code.
 */
#include "platform/WorkersAtQuit.h"

#include "core/Logging.h"
#include "core/Workers.h"
#include "platform/Defaults.h"

#include <cstdio>
#include <cstdlib>

WorkersAtQuit::~WorkersAtQuit()
{
    if (Workers::quit())
        return;
    qCInfo(lcApp) << "ending with work left running";
    Defaults::standard().sync();
    std::fflush(nullptr);
    // _Exit runs no destructors or atexit handlers, so running work never sees them torn down.
    std::_Exit(m_code);
}
