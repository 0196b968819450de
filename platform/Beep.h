#pragma once

#include <functional>

// The failure beep. Tests replace the ringer to count beeps. Main thread.
class Beep {
public:
    Beep() = delete;

    using Ringer = std::function<void()>;

    static void ring();
    // Replaces the ringer; an empty function restores the system beep.
    static void setRinger(Ringer ringer);
};
