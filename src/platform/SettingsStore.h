#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QWaitCondition>

#include <functional>
#include <optional>
#include <variant>

namespace qm {

// The program's preferences: typed values under plain keys, kept in one JSON
// document that is replaced atomically on every change. An absent key is
// distinct from false or 0, setting a key to none removes it, and every value
// keeps its type across a restart. Without a file it lives in memory (tests).
// Safe to use from any thread.
class SettingsStore
{
public:
    using Value = std::variant<bool, qint64, double, QString, QByteArray, QDateTime, QJsonValue>;

    // In memory only.
    SettingsStore() = default;
    // Backed by `filePath`. Every document written that reads back whole is
    // also kept as the last good copy beside it (`goodCopyPath`), replaced
    // atomically as the document is. A document that cannot be read, or is
    // not of the store's shape, is moved aside (".corrupt-<time>") so nothing
    // is lost; the store then starts from the last good copy, written back in
    // the document's place, or empty when that cannot be read either.
    // `loadError()` tells which. A date value that cannot be read is only
    // logged and left out.
    explicit SettingsStore(QString filePath);
    // Waits for the writes left on worker threads.
    ~SettingsStore();

    SettingsStore(const SettingsStore&) = delete;
    SettingsStore& operator=(const SettingsStore&) = delete;

    // "preferences.json" in `configFolder`: where the program keeps its own.
    [[nodiscard]] static QString pathIn(const QString& configFolder);
    // Beside the document, its name with ".last-good" before the extension
    // ("preferences.last-good.json").
    [[nodiscard]] static QString goodCopyPath(const QString& filePath);

    [[nodiscard]] bool contains(const QString& key) const;
    [[nodiscard]] QStringList keys() const;
    [[nodiscard]] const QString& filePath() const { return m_filePath; }
    // Why the document could not be read at start, if it could not: for the
    // user, naming the file set aside and the copy the settings came from.
    [[nodiscard]] const QString& loadError() const { return m_loadError; }
    // How often the key's value was asked for, and how often it was set or
    // removed: what a costly value's readers and writers are held to.
    [[nodiscard]] int readCount(const QString& key) const;
    [[nodiscard]] int writeCount(const QString& key) const;

    [[nodiscard]] std::optional<bool> boolValue(const QString& key) const;
    [[nodiscard]] std::optional<qint64> integer(const QString& key) const;
    // Integers read as doubles too.
    [[nodiscard]] std::optional<double> real(const QString& key) const;
    [[nodiscard]] std::optional<QString> string(const QString& key) const;
    [[nodiscard]] std::optional<QByteArray> data(const QString& key) const;
    [[nodiscard]] std::optional<QDateTime> date(const QString& key) const;
    [[nodiscard]] std::optional<QJsonValue> json(const QString& key) const;

    // Each setter removes the key when given none. Returns false when the
    // document could not be written; the value is kept in memory regardless.
    // A date outside the years 1 to 9999 (or an invalid one) has no text form:
    // `setDate` refuses it, returns false and changes nothing.
    bool setBool(const QString& key, std::optional<bool> value);
    bool setInteger(const QString& key, std::optional<qint64> value);
    bool setReal(const QString& key, std::optional<double> value);
    bool setString(const QString& key, const std::optional<QString>& value);
    bool setData(const QString& key, const std::optional<QByteArray>& value);
    bool setDate(const QString& key, const std::optional<QDateTime>& value);
    bool setJson(const QString& key, const std::optional<QJsonValue>& value);
    bool remove(const QString& key);

    // Like `setData`, but returns at once, the value already in memory for
    // every reader, and the document is written on a worker thread. The
    // document is written one write at a time, each of it as it is when that
    // write starts, so the newest values always win; a value set while a
    // write runs goes with the next. `failed` runs (on the worker) when the
    // write carrying this value fails.
    void setDataInBackground(const QString& key, QByteArray value, std::function<void()> failed = {});
    // The same for an integer and a date (none removes the key); a date
    // `setDate` would refuse is refused here too, with false.
    void setIntegerInBackground(const QString& key, std::optional<qint64> value);
    bool setDateInBackground(const QString& key, const std::optional<QDateTime>& value);
    // Blocks until every background write asked for so far has ended.
    void waitForBackgroundWrites();

private:
    struct Written
    {
        bool succeeded = true;
        // The last change the document written holds.
        quint64 revision = 0;
    };

    template <typename T>
    [[nodiscard]] std::optional<T> get(const QString& key) const;
    bool put(const QString& key, std::optional<Value> value);
    void putInBackground(const QString& key, std::optional<Value> value, std::function<void()> failed);
    // Takes the change into memory; false when it changes nothing.
    bool change(const QString& key, std::optional<Value> value);
    // Writes the document as it is now, unless it is on disk already.
    Written writeLatest();
    void writeInBackground();
    void load();
    // Takes in the last good copy and writes it back as the document; false
    // when it is missing or cannot be read.
    bool restoreGoodCopy();
    [[nodiscard]] bool write();
    [[nodiscard]] bool writeValues(const QHash<QString, Value>& values);
    // Makes the document just written the last good copy when it reads back.
    void keepGoodCopy(const QByteArray& bytes);

    mutable QMutex m_mutex;
    QHash<QString, Value> m_values;
    // Under m_mutex.
    mutable QHash<QString, int> m_reads;
    QHash<QString, int> m_writes;
    // Under m_mutex: counts the changes, tells whether a background write is
    // waiting to start, how many have not ended, and what to call if the
    // write carrying a change fails.
    quint64 m_revision = 0;
    bool m_writeQueued = false;
    int m_backgroundWrites = 0;
    QWaitCondition m_backgroundWritesEnded;
    QList<std::pair<quint64, std::function<void()>>> m_failureHandlers;
    // Under m_mutex, set holding m_writeMutex too: the last change on disk.
    quint64 m_writtenRevision = 0;
    // One write of the document at a time; taken before m_mutex, never after.
    QMutex m_writeMutex;
    QString m_filePath;
    QString m_loadError;
    // What the last good copy holds, as far as this store knows.
    QByteArray m_goodCopy;
};

} // namespace qm
