#include "services/data/ExportData.h"

#include "core/JsonCoding.h"

#include <QJsonDocument>

#include <algorithm>
#include <array>
#include <tuple>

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

// Each entry of `values` that `read` can read, in order; `skip` is given
// every other one.
template <typename T, typename Read, typename Skip>
QList<T> readEntries(const QJsonArray& values, Read read, Skip skip)
{
    QList<T> entries;
    entries.reserve(values.size());
    for (const QJsonValue& value : values) {
        try {
            entries.append(read(value));
        } catch (const JsonDecodeError&) {
            skip(value);
        }
    }
    return entries;
}

QJsonObject entryObject(const QJsonValue& value, QStringView key)
{
    if (!value.isObject())
        throw JsonDecodeError(JsonDecodeError::Code::wrongType, key.toString());
    return value.toObject();
}

// The records of `values` that can be read; `skipped` counts the others.
template <typename T>
QList<T> readRecords(const QJsonArray& values, QStringView key, int& skipped)
{
    return readEntries<T>(
        values, [key](const QJsonValue& value) { return T::fromJson(entryObject(value, key), exportDates); },
        [&skipped](const QJsonValue&) { ++skipped; });
}

// An optional list of records: none when the member is missing or no list.
template <typename T>
QList<T> readOptionalRecords(const JsonReader& r, QStringView key, int& skipped)
{
    const QJsonArray values = readOr([&r, key] { return r.array(key); }, QJsonArray());
    return readRecords<T>(values, key, skipped);
}

CategoryLearning readLearning(const QJsonObject& object, int& skipped)
{
    const QJsonObject byCategory = JsonReader(object, exportDates).childObject(u"examples");
    CategoryLearning learning;
    for (auto it = byCategory.begin(); it != byCategory.end(); ++it) {
        if (!it.value().isArray()) {
            ++skipped;
            continue;
        }
        learning.examples.insert(it.key(), readRecords<LearnedExample>(it.value().toArray(), it.key(), skipped));
    }
    return learning;
}

ExportData::Skipped::AccountTrace traceOf(const QJsonValue& value, int position)
{
    const JsonReader r(value.toObject(), exportDates);
    ExportData::Skipped::AccountTrace trace;
    trace.position = position;
    trace.id = readOr([&r] { return r.optionalUuid(u"id"); }, std::optional<QUuid>());
    trace.email = readOr([&r] { return r.optionalString(u"email"); }, std::optional<QString>());
    if (trace.email && trace.email->isEmpty())
        trace.email.reset();
    trace.provider =
        readOr([&r] { return r.optionalEnumeration<EmailProvider>(u"provider"); }, std::optional<EmailProvider>());
    return trace;
}

QList<ExportData::AccountExport> readAccounts(const QJsonArray& values, bool legacyOnly, ExportData::Skipped& skipped)
{
    int position = 0;
    const auto read = [legacyOnly, &position](const QJsonValue& value) {
        ++position;
        const QJsonObject object = entryObject(value, u"accounts");
        return legacyOnly ? ExportData::AccountExport::fromLegacyJson(object)
                          : ExportData::AccountExport::fromJson(object);
    };
    return readEntries<ExportData::AccountExport>(values, read, [&skipped, &position](const QJsonValue& value) {
        skipped.accounts.append(traceOf(value, position));
    });
}

QString counted(int count, const QString& one, const QString& many)
{
    return QString::number(count) + u' ' + (count == 1 ? one : many);
}

// "a", "a and b", "a, b and c".
QString listed(QStringList parts)
{
    if (parts.size() < 2)
        return parts.join(QString());
    const QString last = parts.takeLast();
    return parts.join(u", "_s) + u" and "_s + last;
}

} // namespace

bool ExportData::Skipped::isEmpty() const
{
    return accounts.isEmpty() && !accountList && categories == 0 && learnedExamples == 0 && customLabels == 0
           && preferredSenders == 0;
}

QString ExportData::Skipped::description() const
{
    QStringList parts;
    if (accountList)
        parts.append(u"the account list"_s);
    if (!accounts.isEmpty()) {
        QStringList names;
        for (const AccountTrace& trace : accounts)
            names.append(trace.name());
        parts.append(counted(int(accounts.size()), u"account"_s, u"accounts"_s) + u" ("_s + names.join(u", "_s) + u')');
    }
    return listed(parts + otherParts());
}

QStringList ExportData::Skipped::otherParts() const
{
    QStringList parts;
    const std::array counts{
        std::tuple{categories, u"category"_s, u"categories"_s},
        std::tuple{learnedExamples, u"learned example"_s, u"learned examples"_s},
        std::tuple{customLabels, u"custom label"_s, u"custom labels"_s},
        std::tuple{preferredSenders, u"preferred sender"_s, u"preferred senders"_s},
    };
    for (const auto& [count, one, many] : counts) {
        if (count > 0)
            parts.append(counted(count, one, many));
    }
    return parts;
}

QString ExportData::Skipped::notice() const
{
    const QStringList parts = otherParts();
    if (parts.isEmpty())
        return {};
    return u"Left out because they could not be read: "_s + listed(parts) + u'.';
}

QString ExportData::Skipped::AccountTrace::name() const
{
    return email ? *email : u"entry "_s + QString::number(position);
}

bool ExportData::Skipped::AccountTrace::names(const QUuid& account, const QString& address,
                                              EmailProvider accountProvider) const
{
    if (id == account)
        return true;
    return email && email->compare(address, Qt::CaseInsensitive) == 0 && (!provider || provider == accountProvider);
}

bool ExportData::Skipped::mayStandFor(const QUuid& id, const QString& email, EmailProvider provider) const
{
    return accountList || std::any_of(accounts.cbegin(), accounts.cend(), [&](const AccountTrace& trace) {
               return (!trace.id && !trace.email) || trace.names(id, email, provider);
           });
}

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
    account.id = readOr([&r] { return r.optionalUuid(u"id"); }, std::optional<QUuid>());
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
    return {defaultMaxEmails, weekAgo.isValid() ? weekAgo : now, now, false};
}

QJsonObject ExportData::EmailFetchSettings::toJson() const
{
    return JsonWriter(exportDates)
        .set(u"maxEmailsToFetch", maxEmailsToFetch)
        .set(u"startDate", startDate)
        .set(u"endDate", endDate)
        .set(u"windowSetByHand", windowSetByHand ? std::optional(true) : std::nullopt)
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
    settings.windowSetByHand = r.optionalBoolean(u"windowSetByHand").value_or(false);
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
    data.categories = readRecords<EmailCategory>(r.array(u"categories"), u"categories", data.skipped.categories);
    data.categoryLearning = readLearning(r.childObject(u"categoryLearning"), data.skipped.learnedExamples);
    const std::optional<QJsonArray> accounts =
        readOr([&r] { return std::optional(r.array(u"accounts")); }, std::optional<QJsonArray>());
    data.skipped.accountList = !accounts;
    data.accounts = readAccounts(accounts.value_or(QJsonArray()), false, data.skipped);
    data.globalCustomInstructions = readOr([&r] { return r.stringList(u"globalCustomInstructions"); },
                                           readOr([&r] { return r.stringList(u"customInstructions"); }, QStringList()));
    data.llmSettings = readOr([&r] { return LLMSettings::fromJson(r.childObject(u"llmSettings")); },
                              LLMSettings::defaults(defaults.now, defaults.ollamaBaseURL));
    data.customLabels = readOptionalRecords<CustomLabel>(r, u"customLabels", data.skipped.customLabels);
    data.preferredSenders = readOptionalRecords<PreferredSender>(r, u"preferredSenders", data.skipped.preferredSenders);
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
    data.categories = readRecords<EmailCategory>(r.array(u"categories"), u"categories", data.skipped.categories);
    data.categoryLearning = readLearning(r.childObject(u"categoryLearning"), data.skipped.learnedExamples);
    data.accounts = readAccounts(r.array(u"accounts"), true, data.skipped);
    data.globalCustomInstructions = r.stringList(u"customInstructions");
    data.llmSettings = LLMSettings::defaults(defaults.now, defaults.ollamaBaseURL);
    data.emailFetchSettings = EmailFetchSettings::defaults(defaults.now);
    return data;
}

} // namespace qm
