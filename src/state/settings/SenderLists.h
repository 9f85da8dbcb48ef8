#pragma once

#include <QString>
#include <QUuid>

namespace qm {

class Preferences;
struct PreferredSender;
struct TrustedImageSender;

// Look-up and additions for the two sender lists the user keeps: preferred
// senders (left out of newsletter detection) and trusted image senders (whose
// remote images load without asking). The lists themselves and their writing
// to the settings store belong to the preferences. Main thread only.
//
// The lists compare addresses differently on purpose: preferred senders
// ignore letter case only, so "a@b.c " is another sender; trusted image
// senders also ignore surrounding spaces and tabs, but not line breaks.
class SenderLists
{
public:
    explicit SenderLists(Preferences& preferences);

    [[nodiscard]] bool isPreferredSender(const QString& address) const;
    // Appends the entry unchanged unless its address is already listed.
    void addPreferredSender(const PreferredSender& sender);
    // Removes every entry with that id; an unknown id writes nothing.
    void removePreferredSender(const QUuid& id);

    // Never true for a blank address.
    [[nodiscard]] bool isTrustedImageSender(const QString& address) const;
    // Appends the entry unchanged unless its address is blank or already listed.
    void addTrustedImageSender(const TrustedImageSender& sender);

    // Lower case, without the tabs and space separators at either end.
    [[nodiscard]] static QString trustedKey(const QString& address);

private:
    Preferences& m_preferences;
};

} // namespace qm
