/*
 * Builds the two fixed offers as lambdas that look up their installed callbacks only when clicked,
 * and keeps those callbacks in function-local statics that start empty.
 */
#include "chat/ChatOffers.h"

#include "platform/WebPage.h"

#include <QUrl>

namespace {

std::function<QString()>& serviceAddress()
{
    static std::function<QString()> address;
    return address;
}

std::function<void()>& settingsOpener()
{
    static std::function<void()> open;
    return open;
}

} // namespace

Offer ChatOffers::credits()
{
    // The address is read at each click, so an offer made before setServiceAddress still works
    // once it is set; with no address installed the click does nothing.
    return Offer{QStringLiteral("Buy credits"), QString(), [] {
                     if (serviceAddress())
                         WebPage::open(QUrl(serviceAddress()() + QStringLiteral("/credits")));
                 }};
}

Offer ChatOffers::settings()
{
    return Offer{QStringLiteral("Open Settings…"), QString(), [] {
                     if (settingsOpener())
                         settingsOpener()();
                 }};
}

void ChatOffers::setServiceAddress(std::function<QString()> address) { serviceAddress() = std::move(address); }

void ChatOffers::setSettingsOpener(std::function<void()> open) { settingsOpener() = std::move(open); }
