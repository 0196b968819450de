#pragma once

#include "chat/ChatMessage.h"

#include <functional>

// The fixed offers the chat puts on messages, and the two things outside the
// chat they reach: the maker's service (for its "/credits" page) and the
// application's settings window. The model client and the shell install those
// at launch; until they do, running the offer does nothing. Main thread.
class ChatOffers {
public:
    ChatOffers() = delete;

    // "Buy credits": opens the service's base address followed by "/credits"
    // in the user's browser.
    static Offer credits();
    // "Open Settings…": asks the application to show its settings window.
    static Offer settings();

    // The service's base address (scheme and host, no trailing slash).
    static void setServiceAddress(std::function<QString()> address);
    // Shows the application's settings window.
    static void setSettingsOpener(std::function<void()> open);
};
