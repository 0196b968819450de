#pragma once

// What the application delegate asks of a document window.
//
// A document window sets itself as its store's window (`DocumentStore::setWindow`)
// before it registers the store with `AppDelegate::registerStore`; when that object
// also derives from this class the delegate goes through it, so a window living in a
// tab of a host window can select its tab. A window that does not derive from it is
// treated as a plain top-level widget (raised, activated and closed as such).
//
// Main thread only.
class DocumentWindowHandle {
public:
    virtual ~DocumentWindowHandle() = default;

    // Puts the window in front of the others (its tab current, its host raised) and
    // gives it the keyboard focus.
    virtual void bringToFront() = 0;
    // Closes the window without asking; it unregisters its store as it goes.
    virtual void closeDocumentWindow() = 0;
    // The key window: the current tab of the application's active window.
    virtual bool isKeyWindow() const = 0;
    // Shown on screen (in a visible host, whichever of its tabs is current).
    virtual bool isVisibleDocumentWindow() const = 0;
};
