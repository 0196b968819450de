#pragma once

// The end of the application's worker pools at quit (core/Workers.h), for main(): made
// right after the application object, it goes once the windows and the documents are
// gone and before the application object does. It drops every piece of work and waits for
// each pool by its rule; when work still runs after that, the process ends at once with
// the exit code given, its settings written first. Everything the user made is kept by
// then (the quit kept unsaved work before the event loop ended), and that work may still
// use the fonts, the caches and the application object that would be taken apart under it.
class WorkersAtQuit {
public:
    WorkersAtQuit() = default;
    ~WorkersAtQuit();
    WorkersAtQuit(const WorkersAtQuit&) = delete;
    WorkersAtQuit& operator=(const WorkersAtQuit&) = delete;

    // The code the process ends with when it must end at once (the event loop's).
    void setExitCode(int code) { m_code = code; }

private:
    int m_code = 0;
};
