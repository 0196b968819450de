/*
 * Registers a menu-bar filler with WindowTabbing so each host window's bar gets its own Menus.
 * Each Menus finds its active store through the application delegate, opens new windows through
 * the delegate, follows the shared recent list in Open Recent, and quits through Application.
 */
#include "app/AppDelegate.h"
#include "app/Application.h"
#include "app/Menus.h"
#include "app/RecentDocuments.h"
#include "app/RecentDocumentsMenu.h"
#include "app/WindowTabbing.h"

#include <QMenuBar>

void Menus::installInHostWindows()
{
    WindowTabbing::setMenuBarFiller([](QMenuBar& bar, WindowTabbing::Host&) {
        Hooks hooks;
        hooks.newWindow = [] {
            if (AppDelegate* delegate = AppDelegate::shared())
                delegate->newWindowForUser();
        };
        hooks.openRecentMenu = [](QWidget* parent) -> QMenu* {
            return new RecentDocumentsMenu(RecentDocuments::shared(), parent);
        };
        hooks.quit = [] { Application::quit(); };
        new Menus(
            bar,
            [] {
                // The delegate is looked up at every call rather than captured. When there is no
                // delegate, the accessor yields no store, so store items do nothing.
                AppDelegate* delegate = AppDelegate::shared();
                return delegate ? delegate->active() : nullptr;
            },
            hooks);
    });
}
