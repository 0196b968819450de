#pragma once

#include <QString>

// The texts of the chat assistant's requests. The system message teaches the
// same command language that agents are handed (the vocabulary), so a model
// and an agent are told exactly the same rules.
struct ModelPrompt {
    // The system message of every chat request.
    static QString system();
    // The user message: the document description (with any picture note
    // already appended) and the user's request, kept apart by headings so the
    // request can never be read as part of the document.
    static QString user(const QString& document, const QString& request);
};
