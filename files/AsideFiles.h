#pragma once

#include <QByteArray>

#include <functional>
#include <optional>

struct stat;

// The files a write makes beside its target, by folder descriptor so that only names,
// never a path longer than the target's own, reach the system. Used by writeAtomically.
namespace AsideFiles {

// The longest name the folder takes, in bytes.
int nameLimit(int folder);
// Six random letters or digits.
QByteArray randomLetters();
// The target's name as a name aside carries it ("." + this + tag + letters), cut at a
// character so that the whole fits `nameLimit`.
QByteArray stemOf(const QByteArray& targetName, int nameLimit);
// The stem a name aside carries, or none for a name that is not one of ours.
std::optional<QByteArray> stemIn(const QByteArray& name);

// Removes the unlocked files aside of this process's user in the folder whose stem
// `accepts`; how many were removed.
int removeLeftovers(int folder, const std::function<bool(const QByteArray& stem)>& accepts);

// Gives the new file at `descriptor` what the file it replaces has beyond its bytes: owner
// and group where the process may set them, then `mode`, then the extended attributes of
// the file at `replacedPath` (those the system lets the process set).
void takeOverFrom(int descriptor, const QByteArray& replacedPath, const struct stat& replaced, unsigned mode);

} // namespace AsideFiles
