#include "services/data/ExportData.h"

#include "core/JsonCoding.h"

#include <QJsonDocument>

#include <limits>

namespace qm {

using namespace Qt::StringLiterals;

namespace {

constexpr DateCoding exportDates = DateCoding::iso8601Seconds;
constexpr qint64 defaultMonthlyQuota = 10000;
constexpr qint64 defaultMaxEmails = 500;
constexpr int defaultWindowDays = 7;

// The value `read` gives, or `fallback` when the document does not hold a
// readable one.
template <typename T, typename Read>
T readOr(Read read, T fallback)
{
    try {
        return read();
    } catch (const JsonDecodeError&) {
        return fallback;
    }
}

QList<ExportData::AccountExport> readAccounts(const JsonReader& r)
{
    const auto current = [&r] {
        return r.list<ExportData::AccountExport>(u"accounts", [](const QJsonValue& v, const JsonReader&) {
            if (!v.isObject())
                throw JsonDecodeError(JsonDecodeError::Code::wrongType, u"accounts"_s);
            return ExportData::AccountExport::fromJson(v.toObject());
        });
    };
    const auto legacy = [&r] {
        return r.list<ExportData::AccountExport>(u"accounts", [](const QJsonValue& v, const JsonReader&) {
            if (!v.isObject())
                throw JsonDecodeError(JsonDecodeError::Code::wrongType, u"accounts"_s);
            return ExportData::AccountExport::fromLegacyJson(v.toObject());
        });
    };
    return readOr(current, readOr(legacy, QList<ExportData::AccountExport>()));
}

} // namespace

QJsonObject ExportData::AccountExport::toJson() const
{
    return JsonWriter(exportDates)
        .set(u"id", id)
        .set(u"email", email)
        .set(u"loginEmail", loginEmail)
        .set(u"provider", provider)
        .set(u"displayName", displayName)
        .set(u"customInstructions", customInstructions)
        .object();
}

ExportData::AccountExport ExportData::AccountExport::fromJson(const QJsonObject& object)
{
    const JsonReader r(object, exportDates);
    AccountExport account;
    account.id = r.uuid(u"id");
    account.email = r.string(u"email");
    account.loginEmail = r.optionalString(u"loginEmail");
    account.provider = r.enumeration<EmailProvider>(u"provider");
    account.displayName = r.string(u"displayName");
    account.customInstructions = r.optionalString(u"customInstructions");
    return account;
}

ExportData::AccountExport ExportData::AccountExport::fromLegacyJson(const QJsonObject& object)
{
    const JsonReader r(object, exportDates);
    AccountExport account;
    account.email = r.string(u"email");
    account.provider = r.enumeration<EmailProvider>(u"provider");
    account.displayName = r.string(u"displayName");
    account.id = QUuid::createUuid();
    return account;
}

ExportData::LLMSettings ExportData::LLMSettings::defaults(const QDateTime& now, const QString& defaultOllamaBaseURL)
{
    return {u"ollama"_s, u"llama3.1:8b"_s, defaultOllamaBaseURL, defaultMonthlyQuota, 0, now};
}

QJsonObject ExportData::LLMSettings::toJson() const
{
    return JsonWriter(exportDates)
        .set(u"providerType", providerType)
        .set(u"ollamaModel", ollamaModel)
        .set(u"ollamaBaseURL", ollamaBaseURL)
        .set(u"geminiMonthlyQuota", geminiMonthlyQuota)
        .set(u"geminiCallsThisMonth", geminiCallsThisMonth)
        .set(u"geminiQuotaResetDate", geminiQuotaResetDate)
        .object();
}

ExportData::LLMSettings ExportData::LLMSettings::fromJson(const QJsonObject& object)
{
    const JsonReader r(object, exportDates);
    LLMSettings settings;
    settings.providerType = r.string(u"providerType");
    settings.ollamaModel = r.string(u"ollamaModel");
    settings.ollamaBaseURL = r.string(u"ollamaBaseURL");
    settings.geminiMonthlyQuota = r.integer(u"geminiMonthlyQuota");
    settings.geminiCallsThisMonth = r.integer(u"geminiCallsThisMonth");
    settings.geminiQuotaResetDate = r.date(u"geminiQuotaResetDate");
    return settings;
}

ExportData::EmailFetchSettings ExportData::EmailFetchSettings::defaults(const QDateTime& now)
{
    const QDateTime weekAgo = now.toLocalTime().addDays(-defaultWindowDays).toUTC();
    return {defaultMaxEmails, weekAgo.isValid() ? weekAgo : now, now};
}

QJsonObject ExportData::EmailFetchSettings::toJson() const
{
    return JsonWriter(exportDates)
        .set(u"maxEmailsToFetch", maxEmailsToFetch)
        .set(u"startDate", startDate)
        .set(u"endDate", endDate)
        .object();
}

ExportData::EmailFetchSettings ExportData::EmailFetchSettings::fromJson(const QJsonObject& object)
{
    const JsonReader r(object, exportDates);
    EmailFetchSettings settings;
    settings.maxEmailsToFetch = r.integer(u"maxEmailsToFetch");
    // The running state keeps the limit as an int.
    if (settings.maxEmailsToFetch < std::numeric_limits<int>::min()
        || settings.maxEmailsToFetch > std::numeric_limits<int>::max())
        throw JsonDecodeError(JsonDecodeError::Code::invalidValue, u"maxEmailsToFetch"_s);
    settings.startDate = r.date(u"startDate");
    settings.endDate = r.date(u"endDate");
    return settings;
}

QJsonObject ExportData::toJson() const
{
    QJsonArray accountList;
    for (const AccountExport& account : accounts)
        accountList.append(account.toJson());
    return JsonWriter(exportDates)
        .set(u"version", version)
        .set(u"exportDate", exportDate)
        .set(u"categories", categories)
        .set(u"categoryLearning", categoryLearning.toJson(exportDates))
        .set(u"accounts", accountList)
        .set(u"globalCustomInstructions", globalCustomInstructions)
        .set(u"llmSettings", llmSettings.toJson())
        .set(u"customLabels", customLabels)
        .set(u"preferredSenders", preferredSenders)
        .set(u"emailFetchSettings", emailFetchSettings.toJson())
        .object();
}

QByteArray ExportData::toBytes() const
{
    // QJsonObject keeps its keys sorted, so the text is sorted as well.
    return QJsonDocument(toJson()).toJson(QJsonDocument::Indented);
}

ExportData ExportData::fromJson(const QJsonObject& object, const ReadDefaults& defaults)
{
    const JsonReader r(object, exportDates);
    ExportData data;
    data.version = r.string(u"version");
    data.exportDate = r.date(u"exportDate");
    data.categories = r.recordList<EmailCategory>(u"categories");
    data.categoryLearning = CategoryLearning::fromJson(r.childObject(u"categoryLearning"), exportDates);
    data.accounts = readAccounts(r);
    data.globalCustomInstructions = readOr([&r] { return r.stringList(u"globalCustomInstructions"); },
                                           readOr([&r] { return r.stringList(u"customInstructions"); }, QStringList()));
    data.llmSettings = readOr([&r] { return LLMSettings::fromJson(r.childObject(u"llmSettings")); },
                              LLMSettings::defaults(defaults.now, defaults.ollamaBaseURL));
    data.customLabels = readOr([&r] { return r.recordList<CustomLabel>(u"customLabels"); }, QList<CustomLabel>());
    data.preferredSenders =
        readOr([&r] { return r.recordList<PreferredSender>(u"preferredSenders"); }, QList<PreferredSender>());
    data.emailFetchSettings =
        readOr([&r] { return EmailFetchSettings::fromJson(r.childObject(u"emailFetchSettings")); },
               EmailFetchSettings::defaults(defaults.now));
    return data;
}

ExportData ExportData::fromLegacyJson(const QJsonObject& object, const ReadDefaults& defaults)
{
    const JsonReader r(object, exportDates);
    static_cast<void>(r.string(u"version"));
    static_cast<void>(r.date(u"exportDate"));
    ExportData data;
    data.exportDate = defaults.now;
    data.categories = r.recordList<EmailCategory>(u"categories");
    data.categoryLearning = CategoryLearning::fromJson(r.childObject(u"categoryLearning"), exportDates);
    data.accounts = r.list<AccountExport>(u"accounts", [](const QJsonValue& v, const JsonReader&) {
        if (!v.isObject())
            throw JsonDecodeError(JsonDecodeError::Code::wrongType, u"accounts"_s);
        return AccountExport::fromLegacyJson(v.toObject());
    });
    data.globalCustomInstructions = r.stringList(u"customInstructions");
    data.llmSettings = LLMSettings::defaults(defaults.now, defaults.ollamaBaseURL);
    data.emailFetchSettings = EmailFetchSettings::defaults(defaults.now);
    return data;
}

} // namespace qm
