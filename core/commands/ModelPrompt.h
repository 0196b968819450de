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

    // The system message of AI Draw's tracing requests: how to redraw a picture
    // on an empty canvas of `width` x `height` units with "add" commands, and
    // how later requests show the drawing beside the picture. `lineArt` asks
    // for stroked lines rather than filled areas.
    static QString trace(double width, double height, bool lineArt);
    // The user message after a scored pass: the difference report, the number
    // of the pass just scored, the model's own plan so far and, when a line-art
    // picture was drawn mostly with filled shapes, a request to use lines.
    static QString traceAgain(const QString& report, int pass, const QString& plan, bool filledLineArt);
};
