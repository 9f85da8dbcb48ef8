#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace qm {

// Makes the desktop start this program for the sign-in callback schemes,
// through a desktop entry "quillmarsh.desktop" whose Exec line passes the URL
// ("%u") and whose MimeType lists one "x-scheme-handler/<scheme>" per scheme.
// An installed program has its entry under its prefix; a program run from a
// build folder writes one, with the icon it names, into the user's folders.
class SchemeHandlerRegistration
{
public:
    static constexpr auto desktopFileName = u"quillmarsh.desktop";

    // `entryTemplate` is the program's desktop entry with "@QM_DESKTOP_EXEC@"
    // in place of the program on its Exec line and "@QM_DESKTOP_MIME_TYPES@"
    // in place of its MimeType list; `icon` is the SVG icon the entry names.
    SchemeHandlerRegistration(QString entryTemplate, QByteArray icon);

    // The user entry for a program run from a build folder at `executable`,
    // marked as such.
    [[nodiscard]] QString desktopEntry(const QString& executable, const QStringList& schemes) const;

    // Where `installedEntry` exists, the program runs installed and relies on
    // it: a user entry that a build folder wrote, which would hide it, goes.
    // Otherwise writes the user entry and the icon when either is missing or
    // differs (the program moved, a scheme changed) and asks the desktop to
    // use the entry, unless a user entry that is not ours (a program
    // installed into the user's own folders) holds the place.
    // False when the entry the desktop reads cannot bring the schemes here.
    bool ensureRegistered(const QString& executable, const QString& installedEntry, const QStringList& schemes) const;

private:
    bool useInstalledEntry(const QString& installedEntry, const QStringList& schemes) const;
    bool writeUserEntry(const QString& executable, const QStringList& schemes) const;

    QString m_entryTemplate;
    QByteArray m_icon;
};

} // namespace qm
