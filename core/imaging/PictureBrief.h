#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

class QImage;
struct Layer;

// A picture made ready to travel with a chat request: a PNG no larger than
// `maximumSide` pixels on its longer side and a note, the PICTURE section of the
// request, that tells the model which layer it shows and where, and lists by number
// what the picture commands take numbers for: the patches of the wand's colour (C, as
// eraseColor numbers them, the sharp ones starred), the subjects that stand out (S, as
// keepSubjects numbers them) and the erases already made (E, as putBack numbers them),
// with their boxes. The PNG carries the same numbers, and outlines the starred patches.
// Pure and thread-safe: the chat runs it off the main thread.
struct PictureBrief {
    static constexpr int maximumSide = 1024;

    struct Made {
        QString note;
        QByteArray png;
    };

    // `visible` is the picture as shown, `layer` the layer it belongs to, `name` what
    // to call it and `wandHex` the colour picked with the magic wand, if any. Nothing
    // for an empty picture or one that cannot be encoded.
    static std::optional<Made> make(const QImage& visible, const Layer& layer, const QString& name,
                                    const std::optional<QString>& wandHex);
};
