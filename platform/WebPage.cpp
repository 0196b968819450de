#include "platform/WebPage.h"

#include <QDesktopServices>

namespace {

WebPage::Opener& currentOpener()
{
    static WebPage::Opener opener;
    return opener;
}

} // namespace

bool WebPage::open(const QUrl& page)
{
    if (!page.isValid())
        return false;
    if (currentOpener())
        return currentOpener()(page);
    return QDesktopServices::openUrl(page);
}

void WebPage::setOpener(Opener opener) { currentOpener() = std::move(opener); }
