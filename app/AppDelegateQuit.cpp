#include "app/AppDelegate.h"

#include "chat/ChatSession.h"
#include "core/Logging.h"
#include "document/DocumentStore.h"

bool AppDelegate::shouldTerminate()
{
    if (!confirmRunningWork())
        return false;
    // Someone is there to be asked: the snapshots are waited for however long they take.
    const QList<DocumentStore*> failed = keepForQuit(QDeadlineTimer(QDeadlineTimer::Forever));
    if (failed.isEmpty() || confirmLostSnapshots(failed))
        return true;
    m_terminating = false;
    return false;
}

bool AppDelegate::terminateWithoutAsking(QDeadlineTimer deadline)
{
    return keepForQuit(deadline).isEmpty();
}

bool AppDelegate::confirmRunningWork()
{
    for (DocumentStore* store : stores()) {
        const std::optional<QString> title = store->chat().runningTitle();
        if (!title)
            continue;
        const Alert alert{*title + QStringLiteral(" is still running"),
                          QStringLiteral("Quitting now loses it. The credits are spent either way."),
                          {QStringLiteral("Wait"), QStringLiteral("Quit Anyway")},
                          0};
        return ask(alert) == 1;
    }
    return true;
}

QList<DocumentStore*> AppDelegate::keepForQuit(QDeadlineTimer deadline)
{
    m_terminating = true;
    QList<DocumentStore*> dirty;
    for (DocumentStore* store : stores()) {
        // What the runs under way leave in the document (AI Draw's empty board) goes as
        // their Stop would take it, and is not kept for the next launch.
        store->leaveRuns(QStringLiteral(" stopped when Tavelquill closed."));
        if (store->isDirty())
            dirty.append(store);
    }
    // Unsaved work first: its snapshots are on their way before anything else is written.
    if (m_services.autosaveNow) {
        for (DocumentStore* store : dirty)
            m_services.autosaveNow(*store);
    }
    writeSession();
    for (DocumentStore* store : stores()) {
        ChatSession& chat = store->chat();
        if (chat.documentURL().isEmpty())
            continue;
        chat.cancelKeepTask();
        chat.keep();
    }
    // Without a recovery service nothing of the dirty documents is kept.
    QList<DocumentStore*> failed = dirty;
    if (m_services.autosaveNow)
        failed = m_services.drainRecoveryQueue ? m_services.drainRecoveryQueue(deadline) : QList<DocumentStore*>();
    failed.removeIf([&](DocumentStore* store) { return !dirty.contains(store); });
    qCInfo(lcApp).noquote() << QStringLiteral("quit confirmed; %1 unsaved documents kept for recovery%2")
                                   .arg(dirty.size() - failed.size())
                                   .arg(failed.isEmpty() ? QString() : QStringLiteral(", %1 not").arg(failed.size()));
    return failed;
}

// A document whose snapshot could not be written would be lost by quitting: offer to
// save it, to quit anyway or to stay.
bool AppDelegate::confirmLostSnapshots(const QList<DocumentStore*>& failed)
{
    const QString first = failed.first()->displayName();
    const Alert alert{
        failed.size() == 1 ? QStringLiteral("Unsaved changes to “%1” couldn't be kept for the next launch").arg(first)
                           : QStringLiteral("Unsaved changes to %1 documents couldn't be kept for the next launch").arg(failed.size()),
        QStringLiteral("Quitting now loses them."),
        {QStringLiteral("Save"), QStringLiteral("Quit Anyway"), QStringLiteral("Cancel")},
        2};
    const int answer = ask(alert);
    if (answer == 1)
        return true;
    if (answer != 0 || !m_services.save)
        return false;
    bool allSaved = true;
    for (DocumentStore* store : failed)
        allSaved = m_services.save(*store) && allSaved;
    return allSaved;
}
