#pragma once

#include "FakeHttpServer.h"
#include "fakes/ProviderScript.h"

#include "platform/Endpoints.h"

#include <QJsonObject>
#include <QList>
#include <QStringList>

#include <memory>
#include <optional>

namespace qm::test {

// The Gmail API v1 on a FakeHttpServer, answering as the real service does
// where the program relies on it.
//
// Messages listing (GET /gmail/v1/users/me/messages): the ids of the stored
// messages that match "q" ("in:inbox" = labelled INBOX, "after:" and
// "before:" in Unix seconds against "internalDate"), newest first, in pages
// of "maxResults" (or the page size set here) with an opaque
// "nextPageToken" that "pageToken" takes back.
// Message get (GET /gmail/v1/users/me/messages/<id>): the stored message in
// full, or with "format=minimal" its id, thread, labels, snippet, history id
// (when it carries one), internal date and size; or Gmail's 404 answer. The
// id is read from the path as sent, so an id with "/" or "+" arrives only
// when it was percent-encoded.
// Labels (GET /gmail/v1/users/me/labels): {"labels": [...]}. POST to it
// creates a user label: 200 with the new label and an id "Label_<n>" that no
// label had before, or 409 when the name exists in any letter case.
// Modify (POST /gmail/v1/users/me/messages/<id>/modify): adds and removes
// the stored message's label ids as "addLabelIds" and "removeLabelIds" say
// and answers with the message's id and labels, or 404; adding a label
// deleted with removeLabel is refused with 400, as Gmail refuses an unknown
// label id, and so is a label both added and removed.
//
// Everything else can be scripted through `http()` and `script()`; every
// request is recorded by `http()`.
class FakeGmailServer
{
public:
    static constexpr QStringView messagesPath = u"/gmail/v1/users/me/messages";
    static constexpr QStringView labelsPath = u"/gmail/v1/users/me/labels";
    static constexpr QStringView messagePathPattern = u"/gmail/v1/users/me/messages/.+";
    static constexpr QStringView modifyPathPattern = u"/gmail/v1/users/me/messages/.+/modify";

    FakeGmailServer();

    [[nodiscard]] FakeHttpServer& http() { return m_http; }
    [[nodiscard]] ProviderScript& script() { return *m_script; }
    [[nodiscard]] Endpoints endpoints() const { return Endpoints::allAt(m_http.baseUrl()); }

    // Requests not carrying this bearer token get Gmail's 401 answer.
    void setAcceptedToken(const std::optional<QString>& token);
    // The n-th request (1 = the next) to paths matching `pathPattern` gets
    // `response`, and so do the `times` - 1 matching requests after it (a
    // 401 given twice outlasts the client's one renewal).
    void failRequest(const QString& pathPattern, int occurrence, FakeResponse response,
                     const QByteArray& method = "GET", int times = 1);

    // A Gmail message in the full format (as in the fixtures); replaces one
    // with the same id.
    void addMessage(const QJsonObject& message);
    // The answer to every get of this message id, instead of the message.
    void setMessageAnswer(const QString& id, FakeResponse response);
    // Listing pages hold at most this many ids; 0 (the default) follows
    // "maxResults".
    void setPageSize(int size);
    void addLabel(const QString& id, const QString& name, const QString& type = QStringLiteral("user"));
    // As a user deleting the label elsewhere: it leaves the list and every
    // message.
    void removeLabel(const QString& id);
    // As a user renaming the label elsewhere: it keeps its id, and so does
    // every message that carries it; the history records no change.
    void renameLabel(const QString& id, const QString& name);
    // As another client labelling the message: it carries `labelId` too.
    // False when there is no such message.
    bool labelMessage(const QString& id, const QString& labelId);
    // The labels as they are now, created ones included.
    [[nodiscard]] QList<QJsonObject> labels() const;
    // Every stored message as it is now, in the order added.
    [[nodiscard]] QList<QJsonObject> messages() const;
    // The label ids the stored message carries now; none when there is no
    // such message.
    [[nodiscard]] std::optional<QStringList> messageLabelIds(const QString& id) const;

    // Mailbox actions besides modify. POST messages/<id>/trash adds TRASH
    // and drops INBOX, answering the message's id and labels, or Gmail's 404
    // for an unknown id. POST messages/batchModify changes every known id of
    // "ids" (at most 1000, else 400) as modify does and answers 204 with no
    // body. POST /batch/gmail/v1 answers a multipart batch part by part
    // through the routes (GmailBatchEndpoint).
    static constexpr QStringView batchModifyPath = u"/gmail/v1/users/me/messages/batchModify";
    static constexpr QStringView batchPath = u"/batch/gmail/v1";
    static constexpr qsizetype batchModifyLimit = 1000;

    // The requests carried by every multipart batch so far, in order.
    [[nodiscard]] QList<RecordedRequest> batchParts() const;

    [[nodiscard]] QList<RecordedRequest> listRequests() const;
    [[nodiscard]] QList<RecordedRequest> messageRequests() const;
    // How many gets asked for the message with this id in full.
    [[nodiscard]] qsizetype fullReads(const QString& id) const;
    [[nodiscard]] QList<RecordedRequest> labelRequests() const;

    // A small message in the full format: headers From, To, Subject,
    // Message-ID, one text/html body, labels INBOX and UNREAD plus `labelIds`.
    [[nodiscard]] static QJsonObject message(const QString& id, qint64 internalDateMs, const QStringList& labelIds = {},
                                             const QString& subject = QStringLiteral("Hello"));
    // The same with a body of `compressibleBodySize` bytes of one letter,
    // which Gmail sends a thousand times compressed.
    [[nodiscard]] static QJsonObject compressibleMessage(const QString& id, qint64 internalDateMs);
    // The same with a body of `oversizedBodySize` bytes, past what a client
    // takes of one reply: it can never be downloaded.
    [[nodiscard]] static QJsonObject oversizedMessage(const QString& id, qint64 internalDateMs);
    // base64url without padding, as Gmail writes body data.
    [[nodiscard]] static QString bodyData(const QByteArray& bytes);
    // A Gmail error answer {"error": {"code", "message", "status"}}.
    [[nodiscard]] static FakeResponse error(int status, const QString& message, const QString& statusText);

private:
    struct State;

    void routeLabelWrites();
    void addActionRoutes();

    FakeHttpServer m_http;
    std::shared_ptr<ProviderScript> m_script;
    std::shared_ptr<State> m_state;
};

} // namespace qm::test
