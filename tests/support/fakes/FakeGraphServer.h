#pragma once

#include "FakeHttpServer.h"
#include "fakes/ProviderScript.h"

#include "platform/Endpoints.h"

#include <QJsonObject>
#include <QList>

#include <memory>
#include <optional>

namespace qm::test {

// Microsoft Graph v1.0 mail on a FakeHttpServer, answering as the real
// service does where the program relies on it. Mailboxes are named by their
// path: "me" or "users/<address>".
//
// Inbox listing (GET /v1.0/<mailbox>/mailFolders/inbox/messages): the
// mailbox's messages filtered by "$filter=receivedDateTime ge X and
// receivedDateTime le Y", newest first, in pages of "$top" (or the page size
// set here) with an "@odata.nextLink" that carries "$skip". Like Graph, the
// answer holds "internetMessageHeaders" only when "$select" names it, only
// the selected members when there is a "$select", and the extended
// properties only when "$expand" asks for them.
//
// Master categories (GET /v1.0/<mailbox>/outlook/masterCategories): the
// mailbox's list as {"value": [...]}. POST to it creates one: 201 with the
// new category and a fresh id, or 409 when the name exists in any letter
// case. PATCH .../masterCategories/<id> sets members of the category with
// that id; any other last segment, a display name included, gets 404.
//
// Messages (GET and PATCH /v1.0/<mailbox>/messages/<id>): the inbox or
// sent-items message with that id ("$select" honoured), or 404; PATCH merges
// the body's members into the stored message and answers with it, or with
// 204 and no body when "Prefer" holds "return=minimal". Like Exchange, every
// message has a "changeKey" that every change of it replaces (a PATCH, a
// move, another client's change), and every message Graph sends carries it
// as "@odata.etag" (W/"<changeKey>") whatever "$select" says; a PATCH whose
// "If-Match" names another version is refused with 412 and changes nothing.
//
// Everything else can be scripted through `http()` (routes, one-time
// answers) and `script()` (required token, n-th request failures); every
// request is recorded by `http()`.
class FakeGraphServer
{
public:
    FakeGraphServer();

    [[nodiscard]] FakeHttpServer& http() { return m_http; }
    [[nodiscard]] ProviderScript& script() { return *m_script; }
    // Every service at this server.
    [[nodiscard]] Endpoints endpoints() const { return Endpoints::allAt(m_http.baseUrl()); }

    // Requests not carrying this bearer token get Graph's 401 answer.
    void setAcceptedToken(const std::optional<QString>& token);
    // The n-th request (1 = the next) to paths matching `pathPattern` gets
    // `response`, and so do the `times` - 1 matching requests after it (a
    // 401 given twice outlasts the client's one renewal).
    void failRequest(const QString& pathPattern, int occurrence, FakeResponse response,
                     const QByteArray& method = "GET", int times = 1);

    // A Graph message object (as in the fixtures) into the mailbox's inbox.
    void addInboxMessage(const QString& mailbox, const QJsonObject& message);
    // As a change made elsewhere: the inbox message with the same id becomes
    // `message`, or leaves the inbox. False when the inbox holds none.
    bool replaceInboxMessage(const QString& mailbox, const QJsonObject& message);
    bool removeInboxMessage(const QString& mailbox, const QString& id);
    // How many inbox listing pages carried the body of the message with this
    // id, whether or not the client could read them.
    [[nodiscard]] qsizetype bodiesSent(const QString& id) const;
    // Pages hold at most this many messages whatever "$top" asks; 0 (the
    // default) follows "$top".
    void setPageSize(int size);
    // Inbox listings whose "$filter" joins comparisons with "or" beside an
    // "$orderby" get 400 "InefficientFilter", as Graph answers a filter it
    // finds too complex for the order asked.
    void setOrFilterBesideOrderRefused(bool refused);
    void setMasterCategories(const QString& mailbox, const QList<QJsonObject>& categories);
    // The mailbox's master categories as they are now.
    [[nodiscard]] QList<QJsonObject> masterCategories(const QString& mailbox) const;
    // As another client changing the message: its categories become these,
    // and its version changes. False when the inbox holds no message with
    // that id.
    bool setMessageCategories(const QString& mailbox, const QString& id, const QStringList& categories);
    // The stored inbox message with that id, as PATCH requests left it.
    [[nodiscard]] std::optional<QJsonObject> inboxMessage(const QString& mailbox, const QString& id) const;
    // Every message of the mailbox's inbox as it is now, in the order added.
    [[nodiscard]] QList<QJsonObject> inboxMessages(const QString& mailbox) const;
    // A Graph message object into the mailbox's sent items: not listed with
    // the inbox, but read and changed through messages/<id>.
    void addSentMessage(const QString& mailbox, const QJsonObject& message);
    [[nodiscard]] QList<QJsonObject> sentMessages(const QString& mailbox) const;
    // (id, destination folder) of each message moved out of the mailbox's
    // inbox, in order; a deleted one went to "deleteditems".
    [[nodiscard]] QList<std::pair<QString, QString>> movedMessages(const QString& mailbox) const;
    // What Graph sends of `message` for the "$select" and "$expand" of `request`.
    [[nodiscard]] static QJsonObject projectedMessage(const QJsonObject& message, const RecordedRequest& request);

    // Mailbox actions on a message of a mailbox's inbox besides PATCH: POST
    // <mailbox>/messages/<id>/move with {"destinationId"} takes it out of the
    // inbox and answers 201 with it; DELETE <mailbox>/messages/<id> takes it
    // out and answers 204; an id not in that inbox gets Graph's 404
    // "ErrorItemNotFound". POST /v1.0/$batch answers a JSON batch request by
    // request through the routes (GraphBatchEndpoint).
    static constexpr QStringView batchPath = u"/v1.0/$batch";

    // The requests carried by every JSON batch so far, in order.
    [[nodiscard]] QList<RecordedRequest> batchRequests() const;
    // Batch answers list the requests' answers last to first.
    void setBatchAnswersReversed(bool reversed);

    // The inbox listing requests made so far, of any mailbox.
    [[nodiscard]] QList<RecordedRequest> inboxRequests() const;

    // Exchange gives a message a new id when it moves to another folder
    // unless the request carries "Prefer: IdType="ImmutableId"" (one of the
    // comma-separated preferences). The v1.0 requests so far, JSON batches
    // and the requests they carry included, that did not ask for it.
    [[nodiscard]] QList<RecordedRequest> requestsWithoutImmutableIds() const;

    // A small but complete Graph message: sender, one recipient, HTML body,
    // a Message-ID header and the last-verb property 102 (a reply).
    [[nodiscard]] static QJsonObject message(const QString& id, const QString& receivedDateTime,
                                             const QString& subject = QStringLiteral("Hello"),
                                             const QString& fromAddress = QStringLiteral("sender@example.com"));
    // The same with an HTML body of `compressibleBodySize` bytes of one
    // letter, which Graph sends a thousand times compressed.
    [[nodiscard]] static QJsonObject compressibleMessage(const QString& id, const QString& receivedDateTime);
    // The same with an HTML body of `oversizedBodySize` bytes, past what a
    // client takes of one reply: no page holding it can be downloaded.
    [[nodiscard]] static QJsonObject oversizedMessage(const QString& id, const QString& receivedDateTime);
    // The "@odata.etag" of a stored message: W/"<changeKey>".
    [[nodiscard]] static QString etagOf(const QJsonObject& message);
    // A master category as Graph lists it.
    [[nodiscard]] static QJsonObject masterCategory(const QString& id, const QString& displayName,
                                                    const QString& color = QStringLiteral("preset0"));
    // A Graph error answer {"error": {"code", "message"}}.
    [[nodiscard]] static FakeResponse error(int status, const QString& code, const QString& message);

    static constexpr QStringView inboxPathPattern = u"/v1\\.0/(me|users/[^/]+)/mailFolders/inbox/messages";
    static constexpr QStringView masterCategoriesPathPattern = u"/v1\\.0/(me|users/[^/]+)/outlook/masterCategories";
    static constexpr QStringView masterCategoryPathPattern = u"/v1\\.0/(me|users/[^/]+)/outlook/masterCategories/[^/]+";
    // The id is the last segment as sent: one with "/" arrives percent-encoded.
    static constexpr QStringView messagePathPattern = u"/v1\\.0/(me|users/[^/]+)/messages/.+";

private:
    struct State;

    void routeCategoryWrites();
    void routeMessages();
    void addActionRoutes();

    FakeHttpServer m_http;
    std::shared_ptr<ProviderScript> m_script;
    std::shared_ptr<State> m_state;
};

} // namespace qm::test
