#pragma once

#include "fakes/FakeGmailHistory.h"
#include "fakes/FakeGmailServer.h"
#include "fakes/FakeGraphFolders.h"
#include "fakes/FakeGraphLiveDelta.h"
#include "fakes/FakeGraphServer.h"
#include "fakes/FakeIdentityServer.h"
#include "fakes/FakeModelServices.h"
#include "fakes/GeneratedMailbox.h"

#include "core/Clock.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>

#include <mutex>
#include <optional>
#include <utility>

namespace qm::test {

// Every remote service the program needs to run without a real account, on
// 127.0.0.1: the Microsoft and Google identity services, Graph, Gmail, an
// Ollama server and the Gemini API (FakeModelServices). One Office 365 and one
// Gmail mailbox are filled from a fixture folder:
//   office365/profile.json  Graph "/v1.0/me"
//   office365/inbox.json    {"value": [Graph messages]}; "{{images}}" in a
//                           body stands for the remote-content server below
//   gmail/profile.json      Google's "/oauth2/v2/userinfo"
//   gmail/inbox.json        {"messages": [Gmail messages, full format]}
// "{{unsubscribe}}" in a body or a header of either mailbox stands for the
// unsubscribe server below, which the fixture's newsletters link to. A
// Microsoft sign-in gets "access-1" and "refresh-1", a Google one
// "google-access-1" and "google-refresh-1"; either identity service refuses a
// refresh token that only the other one handed out (FakeIdentityServer).
// The messages keep their spacing in time but move so that the newest
// arrived an hour before `now`: a fixture never ages out of the window the
// program fetches. A generated mailbox (GeneratedMailbox) can take the
// place of the fixture's messages; the profiles stay.
//
// The mailboxes change as the program changes them and as messages are
// added, and their feeds follow: Graph's delta feeds of the inbox and the
// sent items (FakeGraphLiveDelta), Gmail's history with one record per
// added message (labels the program changes make no record) and its
// profile ("/gmail/v1/users/me/profile") with the current history id. Each
// Gmail message carries the id of its record as "historyId". With a
// generated mailbox, the model answers each message with the category of
// its subject's topic; otherwise "Newsletters" for the fixture's mailing-list
// mail (a message with a "List-Id" header) and "Other" for the rest, and it
// finds something to do in two of the fixture's Outlook messages
// ("Quarterly figures for review", "Team lunch on Friday?"). Asked for a
// newsletter's unsubscribe link, it names the one in the message
// (FakeOllamaServer::unsubscribeLinkReply).
//
// The members that change the services while they run may be called from
// any thread.
class FakeServices
{
public:
    // Any non-empty identifier signs in here; these have the providers' forms.
    static constexpr auto microsoftClientId = u"00000000-0000-4000-8000-00000000f4ce";
    static constexpr auto googleClientId = u"fake-client.apps.googleusercontent.com";
    // The Graph mailbox the Office 365 account signs in to.
    static constexpr QStringView graphMailbox = u"me";

    struct Generated
    {
        quint64 seed = 1;
        int count = 0;
        // Messages are received up to this many days before now.
        int days = 14;
    };

    struct Options
    {
        QString fixtureFolder;
        // "Now" for moving the fixture and for the messages added later.
        Clock clock;
        // Instead of the fixture's messages.
        std::optional<Generated> generated;
    };

    // A service whose answers can be scripted while running.
    enum class Service { graph, gmail, identity, ollama };

    // Ends the program with a clear message when the fixture cannot be read.
    explicit FakeServices(const Options& options);
    FakeServices(const QString& fixtureFolder, const QDateTime& now);

    // The environment that points the program at these services and lets it
    // sign in: each QUILLMARSH_*_URL and both client identifiers.
    [[nodiscard]] QList<std::pair<QString, QString>> environment() const;

    // `count` generated messages of the account of `provider` arrive (in
    // its inbox, or in its sent mail as sent by the account), the last one
    // now and each earlier one a second before; returns their ids.
    QStringList addMessages(EmailProvider provider, GeneratedMailbox::Folder folder, int count);
    // A Graph message of the caller's arrives in the Office 365 inbox now,
    // "{{images}}" anywhere in it standing for the remote-content server;
    // returns it as it arrived.
    QJsonObject addOffice365Message(const QJsonObject& message);
    // Both mailboxes as they are now, with the feed positions:
    //   {"office365": {"address", "deltaStates": {"inbox": n, "sentitems": n},
    //                  "messages": [{"id", "folder", "received", "categories", "deltaState"}],
    //                  "moved": [{"id", "folder"}]},
    //    "gmail": {"address", "historyId",
    //              "messages": [{"id", "folder", "received", "labels", "historyId"}]}}
    // "folder" is "inbox" or "sent"; Gmail's "labels" are names (system
    // labels by their id); "deltaState" is the first delta state of its
    // folder that held the message, when there is one. Outlook's "moved" lists
    // the messages taken out of the inbox, in order, with the folder they
    // went to ("junkemail", "archive", "deleteditems" for a deletion).
    [[nodiscard]] QJsonObject mailbox() const;
    // The next `times` requests to `service` with this method whose decoded
    // path matches `pathPattern` (anchored; for the identity and Ollama
    // services, the exact path) get `status` with the service's error body,
    // and "Retry-After" when given.
    void failRequests(Service service, const QByteArray& method, const QString& pathPattern, int status, int times,
                      std::optional<int> retryAfterSeconds);
    // Graph and Gmail refuse every access token handed out so far, whether
    // expired or not; the next refresh grant at each provider hands out one
    // that its own mail service accepts and the other refuses.
    void expireAccessTokens();
    // The refresh grants each identity service refused because the other one
    // handed out the token: {"office365": n, "gmail": n}.
    [[nodiscard]] QJsonObject foreignRefreshTokens() const;
    // Drops the requests the servers recorded: a long run would keep them
    // all. The listings (`fetches`) and read changes among them are kept.
    void forgetRequests();
    // The models each model service was asked to generate with (FakeModelServices).
    [[nodiscard]] QJsonObject generations() const { return m_models.generations(); }
    // Every inbox listing of either mailbox so far, also of forgotten
    // requests, in order: [{"account": "office365"|"gmail", "start", "end"}]
    // with the window's bounds as ISO 8601 UTC.
    [[nodiscard]] QJsonArray fetches();
    // The paths asked of the remote-content server, in order: it stands for
    // the senders' servers that HTML mail loads images from, and answers
    // every GET with a small picture.
    [[nodiscard]] QStringList remoteContentRequests() const;
    // Every request the unsubscribe server received, in order:
    // [{"method", "target"}] with the target as sent (path and query). It
    // stands for the newsletters' unsubscribe pages and answers every GET and
    // POST with a short confirmation page.
    [[nodiscard]] QJsonArray unsubscribeRequests() const;
    // Every change of an Outlook message's read state asked so far, alone or
    // in a JSON batch, in order: [{"id", "isRead"}].
    [[nodiscard]] QJsonArray readChanges();

private:
    void fillOffice365(const QString& folder, const std::optional<Generated>& generated);
    void fillGmail(const QString& folder, const std::optional<Generated>& generated);
    void fillGenerated(const Generated& generated);
    void add(const GeneratedMailbox::Message& message);
    void addGmailMessage(QJsonObject message);
    // The fixture's message with the placeholders of our servers filled in;
    // remembers its subject when it is mailing-list mail.
    [[nodiscard]] QJsonObject fromFixture(QJsonObject message);
    [[nodiscard]] QString withServerAddresses(QString text) const;
    void routeGmailProfile(const QString& address);
    // What the model services answer a prompt: the hits of a search, else
    // a category.
    [[nodiscard]] QString answerFor(const QString& prompt) const;
    // The inbox listings among these requests of the two mail services.
    [[nodiscard]] static QJsonArray fetchesIn(const QList<RecordedRequest>& graph,
                                              const QList<RecordedRequest>& gmail);
    // The read changes among these requests of the graph, in order.
    [[nodiscard]] static QJsonArray readChangesIn(const QList<RecordedRequest>& graph);
    [[nodiscard]] QJsonObject office365Mailbox() const;
    [[nodiscard]] QJsonObject gmailMailbox() const;

    Clock m_clock;
    QString m_office365Address;
    QString m_gmailAddress;
    // Before the servers: their handlers use them until the servers stop.
    mutable std::mutex m_mutex;
    std::optional<GeneratedMailbox> m_generator;
    quint64 m_historyId = 1000;
    QJsonArray m_forgottenFetches;
    QJsonArray m_forgottenReadChanges;
    // Generated mail is answered with its subject's topic; the fixture's with "Other".
    bool m_answersByTopic = false;
    // Subjects of the fixture's mailing-list mail; written only while filling.
    QSet<QString> m_newsletterSubjects;
    int m_tokenGeneration = 0;
    FakeIdentityServer m_identity;
    FakeGraphServer m_graph;
    FakeGraphFolders m_folders{m_graph};
    FakeGraphLiveDelta m_delta{m_graph};
    FakeGmailServer m_gmail;
    FakeGmailHistory m_history{m_gmail};
    FakeModelServices m_models{[this](const QString& prompt) { return answerFor(prompt); }};
    FakeHttpServer m_remoteContent;
    FakeHttpServer m_unsubscribe;
};

} // namespace qm::test
