#include "services/store/EmailRow.h"

#include "platform/sqlite/SqliteConnection.h"

using namespace Qt::StringLiterals;

namespace qm {

const QString& EmailRow::columns()
{
    static const QString list =
        u"rowid, id, fromAddress, subject, snippet, category, fromName, conversationId, messageId, inReplyTo, "
        u"\"references\", replyTo, returnPath, authenticationResults, xMailer, phishingRisk, phishingLLMReason, "
        u"receivedDate, isRead, hasAttachments, isSentByUser, inInbox, archivedAt, providerAccountId, "
        u"encryptedBody, toAddresses, toNames, ccAddresses, ccNames, labels, secondaryLabels, customLabelIds, "
        u"extractedLinkDomains, phishingSignalsData, lastActionVerb"_s;
    return list;
}

EmailRow EmailRow::read(const SqliteStatement& s)
{
    int c = 0;
    EmailRow row;
    row.rowId = s.integer(c++);
    row.id = s.optionalText(c++);
    row.fromAddress = s.optionalText(c++);
    row.subject = s.optionalText(c++);
    row.snippet = s.optionalText(c++);
    row.category = s.optionalText(c++);
    row.fromName = s.optionalText(c++);
    row.conversationId = s.optionalText(c++);
    row.messageId = s.optionalText(c++);
    row.inReplyTo = s.optionalText(c++);
    row.references = s.optionalText(c++);
    row.replyTo = s.optionalText(c++);
    row.returnPath = s.optionalText(c++);
    row.authenticationResults = s.optionalText(c++);
    row.xMailer = s.optionalText(c++);
    row.phishingRisk = s.optionalText(c++);
    row.phishingLLMReason = s.optionalText(c++);
    row.receivedDate = s.optionalInteger(c++);
    row.isRead = s.optionalInteger(c++);
    row.hasAttachments = s.optionalInteger(c++);
    row.isSentByUser = s.optionalInteger(c++);
    row.inInbox = s.optionalInteger(c++);
    row.archivedAt = s.optionalInteger(c++);
    row.providerAccountId = s.optionalText(c++);
    row.encryptedBody = s.optionalBlob(c++);
    row.toAddresses = s.optionalText(c++);
    row.toNames = s.optionalText(c++);
    row.ccAddresses = s.optionalText(c++);
    row.ccNames = s.optionalText(c++);
    row.labels = s.optionalText(c++);
    row.secondaryLabels = s.optionalText(c++);
    row.customLabelIds = s.optionalText(c++);
    row.extractedLinkDomains = s.optionalText(c++);
    row.phishingSignalsData = s.optionalBlob(c++);
    row.lastActionVerb = s.optionalInteger(c++);
    return row;
}

QList<EmailRow> EmailRow::select(SqliteConnection& connection, const QString& clauses,
                                 const std::function<void(SqliteStatement&)>& bind)
{
    SqliteStatement statement = connection.prepare(u"SELECT "_s + columns() + u" FROM EmailEntity "_s + clauses);
    if (bind)
        bind(statement);
    QList<EmailRow> rows;
    while (statement.step())
        rows.append(read(statement));
    return rows;
}

} // namespace qm
