#pragma once

#include "core/model/ModelEnums.h"

#include <QString>

#include <optional>

// Text set along a circle. `radius` in page units, `angle` in degrees (the arc's
// centre direction, unlimited); with `flip` the text reads upright along the bottom.
struct TextArc {
    double radius = 100;
    double angle = 0;
    bool flip = false;

    friend bool operator==(const TextArc&, const TextArc&) = default;
};

// The content and settings of a text layer. The text colour comes from the layer's fills.
struct TextRun {
    QString string;
    QString fontName = QStringLiteral("Helvetica"); // PostScript name of the face
    double size = 24;                                // points (page units)
    double kern = 0;                                 // extra space between letters, may be negative
    double lineSpacing = 0;                          // extra space between lines
    double paragraphSpacing = 0;                     // extra space after a line that ends a paragraph
    int alignment = int(TextAlignment::Left);        // raw TextAlignment value
    std::optional<TextArc> arc;                      // none: the text runs straight

    friend bool operator==(const TextRun&, const TextRun&) = default;
};
