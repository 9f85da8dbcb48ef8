#pragma once

#include "models/CategoryLearning.h"
#include "models/CustomLabel.h"
#include "models/EmailCategory.h"
#include "models/EmailProvider.h"
#include "models/PreferredSender.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

class QJsonObject;

namespace qm {

// The settings export document: the user's configuration without any
// credential, as one JSON object (layout "1.3"). Dates are ISO 8601 to the
// whole second in UTC; the older layout "1.1" is read and converted.
struct ExportData
{
    static constexpr auto currentVersion = u"1.3";

    // One account, never with a token, the signed-in flag or an expiry.
    struct AccountExport
    {
        // None when the entry's "id" is missing or is no UUID text.
        std::optional<QUuid> id;
        QString email;
        std::optional<QString> loginEmail;
        EmailProvider provider = EmailProvider::office365;
        QString displayName;
        std::optional<QString> customInstructions;

        [[nodiscard]] QJsonObject toJson() const;
        // "email", "provider" and "displayName" required; an "id" that is
        // missing or cannot be read leaves the id unknown.
        [[nodiscard]] static AccountExport fromJson(const QJsonObject& object);
        // The older entry ("email", "provider", "displayName"), without an id.
        [[nodiscard]] static AccountExport fromLegacyJson(const QJsonObject& object);

        friend bool operator==(const AccountExport&, const AccountExport&) = default;
    };

    struct LLMSettings
    {
        // "ollama" or "gemini" as written; any text as read.
        QString providerType;
        QString ollamaModel;
        QString ollamaBaseURL;
        qint64 geminiMonthlyQuota = 0;
        qint64 geminiCallsThisMonth = 0;
        QDateTime geminiQuotaResetDate;

        // What a document without readable settings stands for.
        [[nodiscard]] static LLMSettings defaults(const QDateTime& now, const QString& defaultOllamaBaseURL);
        [[nodiscard]] QJsonObject toJson() const;
        // All six keys required.
        [[nodiscard]] static LLMSettings fromJson(const QJsonObject& object);

        friend bool operator==(const LLMSettings&, const LLMSettings&) = default;
    };

    struct EmailFetchSettings
    {
        qint64 maxEmailsToFetch = 0;
        QDateTime startDate;
        QDateTime endDate;
        // The user chose the window: every sync fetches it until they change
        // it. Written only when true ("windowSetByHand"); absent reads as false.
        bool windowSetByHand = false;

        // 500 messages over the last seven calendar days of local time.
        [[nodiscard]] static EmailFetchSettings defaults(const QDateTime& now);
        [[nodiscard]] QJsonObject toJson() const;
        // The three keys above required; a count outside the range of an int
        // is refused.
        [[nodiscard]] static EmailFetchSettings fromJson(const QJsonObject& object);

        friend bool operator==(const EmailFetchSettings&, const EmailFetchSettings&) = default;
    };

    // The entries of the document's lists that could not be read and were
    // left out, by kind. One unreadable entry never costs the rest of its
    // list.
    struct Skipped
    {
        // What an unreadable account entry still tells of the account it
        // stands for; with neither, it may stand for any account.
        struct AccountTrace
        {
            // The entry's place in the document's list, from 1.
            int position = 0;
            std::optional<QUuid> id;
            std::optional<QString> email;
            std::optional<EmailProvider> provider;

            // The address, else the entry's place ("entry 3").
            [[nodiscard]] QString name() const;
            // Whether what is left of the entry names this account: its id,
            // or its address and provider.
            [[nodiscard]] bool names(const QUuid& account, const QString& address, EmailProvider accountProvider) const;

            friend bool operator==(const AccountTrace&, const AccountTrace&) = default;
        };

        QList<AccountTrace> accounts;
        // The account list itself is missing or no list: it may stand for
        // every account.
        bool accountList = false;
        int categories = 0;
        int learnedExamples = 0;
        int customLabels = 0;
        int preferredSenders = 0;

        [[nodiscard]] bool isEmpty() const;
        // "the account list, 2 accounts (ada@contoso.example, entry 3) and 1
        // learned example"; empty when nothing was skipped.
        [[nodiscard]] QString description() const;
        // What the user is told of those that are no account ("Left out
        // because they could not be read: 1 learned example."); empty for
        // none. What became of the accounts is the import's to tell.
        [[nodiscard]] QString notice() const;
        // True when an unreadable account entry may stand for the account
        // with this id, or with this address and provider.
        [[nodiscard]] bool mayStandFor(const QUuid& id, const QString& email, EmailProvider provider) const;

        friend bool operator==(const Skipped&, const Skipped&) = default;

    private:
        // "2 categories", "1 learned example", … of the lists other than the accounts.
        [[nodiscard]] QStringList otherParts() const;
    };

    // What the reader falls back to, besides the reading moment.
    struct ReadDefaults
    {
        QDateTime now;
        QString ollamaBaseURL;
    };

    QString version = QString::fromUtf16(currentVersion);
    QDateTime exportDate;
    QList<EmailCategory> categories;
    CategoryLearning categoryLearning;
    QList<AccountExport> accounts;
    QStringList globalCustomInstructions;
    LLMSettings llmSettings;
    QList<CustomLabel> customLabels;
    QList<PreferredSender> preferredSenders;
    EmailFetchSettings emailFetchSettings;
    // Filled by reading; never written.
    Skipped skipped;

    [[nodiscard]] QJsonObject toJson() const;
    // UTF-8, indented, keys sorted.
    [[nodiscard]] QByteArray toBytes() const;

    // The current layout: "version", "exportDate", "categories" and
    // "categoryLearning" required, every other member falling back on its
    // own (see the document's description). The lists of accounts,
    // categories, learned examples, custom labels and preferred senders are
    // read entry by entry: an account entry whose "id" is missing or cannot
    // be read is read with its id unknown (the import then decides it), and
    // an entry that cannot be read is left out and counted in `skipped`, as
    // is an account list that is missing or no list. Throws JsonDecodeError.
    [[nodiscard]] static ExportData fromJson(const QJsonObject& object, const ReadDefaults& defaults);
    // The older layout "1.1", converted: all six keys required, the lists
    // read entry by entry as above. Throws JsonDecodeError.
    [[nodiscard]] static ExportData fromLegacyJson(const QJsonObject& object, const ReadDefaults& defaults);

    friend bool operator==(const ExportData&, const ExportData&) = default;
};

} // namespace qm
