#pragma once

#include "fakes/FakeGmailServer.h"
#include "fakes/FakeGraphServer.h"
#include "fakes/FakeIdentityServer.h"
#include "fakes/FakeOllamaServer.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <utility>

namespace qm::test {

// Every remote service the program needs to run without a real account, on
// 127.0.0.1: the Microsoft and Google identity services, Graph, Gmail and
// an Ollama server that offers the default model. One Office 365 and one
// Gmail mailbox are filled from a fixture folder:
//   office365/profile.json  Graph "/v1.0/me"
//   office365/inbox.json    {"value": [Graph messages]}
//   gmail/profile.json      Google's "/oauth2/v2/userinfo"
//   gmail/inbox.json        {"messages": [Gmail messages, full format]}
// The messages keep their spacing in time but move so that the newest
// arrived an hour before `now`: a fixture never ages out of the window the
// program fetches.
class FakeServices
{
public:
    // Any non-empty identifier signs in here; these have the providers' forms.
    static constexpr auto microsoftClientId = u"00000000-0000-4000-8000-00000000f4ce";
    static constexpr auto googleClientId = u"fake-client.apps.googleusercontent.com";

    // Ends the program with a clear message when the fixture cannot be read.
    FakeServices(const QString& fixtureFolder, const QDateTime& now);

    // The environment that points the program at these services and lets it
    // sign in: each QUILLMARSH_*_URL and both client identifiers.
    [[nodiscard]] QList<std::pair<QString, QString>> environment() const;

private:
    void fillOffice365(const QString& folder, const QDateTime& now);
    void fillGmail(const QString& folder, const QDateTime& now);

    FakeIdentityServer m_identity;
    FakeGraphServer m_graph;
    FakeGmailServer m_gmail;
    FakeOllamaServer m_ollama;
};

} // namespace qm::test
