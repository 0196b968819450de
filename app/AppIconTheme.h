#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>

#include <array>
#include <optional>

// The application icon designs the user chooses from in Settings. The chosen one
// ("appIconTheme", default white) is the windows' and the tray's icon; small
// renderings show in the toolbar and beside the chat's replies. Main thread.
class AppIconTheme {
public:
    enum class Id { gradient, rainbow, blue, purple, pink, red, green, gold, camo, black, gray, white };
    static constexpr const char* settingKey = "appIconTheme";

    explicit AppIconTheme(Id id) : m_id(id) {}
    // The theme whose id equals the text exactly; none for any other text.
    static std::optional<AppIconTheme> fromRawValue(const QString& raw);
    // All twelve, in the grid's order.
    static std::array<AppIconTheme, 12> all();
    // The stored theme; white when the setting is missing or names none.
    static AppIconTheme current();

    Id id() const { return m_id; }
    QString rawValue() const;
    // The label under the grid tile ("Iridescent", "Silver", else the id capitalised).
    QString label() const;

    // The theme's picture, read afresh; none when it is missing or unreadable.
    std::optional<QPixmap> image() const;
    // A square picture of `points` points made at three times that many pixels, kept
    // for the rest of the run per theme and pixel size; none when the picture is missing.
    std::optional<QPixmap> thumbnail(double points) const;
    // Where the picture is read from (tests replace the folder).
    QString resourcePath() const;
    static void setResourceFolder(const QString& folder);

    // Makes the stored theme the application's icon (windows and tray).
    static void applyCurrent();
    // Stores the theme and makes it the icon at once (when its picture exists).
    void choose() const;

    // How many thumbnails were decoded so far (the cache's misses).
    static int thumbnailsMade();

    bool operator==(const AppIconTheme&) const = default;

private:
    Id m_id;
};
