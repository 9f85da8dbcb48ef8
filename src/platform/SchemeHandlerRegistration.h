#pragma once

#include <QString>
#include <QStringList>

namespace qm {

// Makes the desktop start this program for the sign-in callback schemes:
// a desktop entry "quillmarsh.desktop" in the user's applications folder
// whose Exec line passes the URL ("%u") and whose MimeType lists one
// "x-scheme-handler/<scheme>" per scheme, made the default handler of each.
class SchemeHandlerRegistration
{
public:
    static constexpr auto desktopFileName = u"quillmarsh.desktop";

    // The entry's text for `executable` and `schemes`.
    [[nodiscard]] static QString desktopEntry(const QString& executable, const QStringList& schemes);

    // Writes the entry when it is missing or differs (the program moved, a
    // scheme changed) and asks the desktop to use it; does nothing otherwise.
    // False when the entry could not be written.
    static bool ensureRegistered(const QString& executable, const QStringList& schemes);
};

} // namespace qm
