#pragma once

#include "core/LogLevel.h"

#include <QLoggingCategory>
#include <QString>

#include <concepts>

namespace qm {

class LogSink;

// A text argument written in the clear. Plain text arguments are private.
struct LogPublic
{
    QString text;
};

[[nodiscard]] inline LogPublic pub(QString text)
{
    return {std::move(text)};
}

// One interpolated value of a log message. Numbers and Booleans are written in
// the clear; text is redacted unless wrapped in `pub()`.
class LogArg
{
public:
    LogArg(const QString& /*text*/)
        : m_text(QStringLiteral("<private>"))
    {
    }
    LogArg(LogPublic value)
        : m_text(std::move(value.text))
    {
    }
    LogArg(bool value)
        : m_text(value ? QStringLiteral("true") : QStringLiteral("false"))
    {
    }
    template <std::integral T>
        requires(!std::same_as<T, bool>)
    LogArg(T value)
        : m_text(QString::number(value))
    {
    }
    template <std::floating_point T>
    LogArg(T value)
        : m_text(QString::number(value))
    {
    }

    [[nodiscard]] const QString& text() const { return m_text; }

private:
    QString m_text;
};

// A logger of one category under the subsystem "com.quillmarsh.app". Messages
// use %1, %2 … placeholders; the message is never itself a format, so a "%"
// in it is written unchanged. Each entry goes to the Qt logging category and to
// every installed sink (the application installs its log store).
class Logger
{
public:
    static constexpr auto subsystem = u"com.quillmarsh.app";

    explicit Logger(const char* category);

    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    [[nodiscard]] QString category() const { return m_category; }
    [[nodiscard]] const QLoggingCategory& qtCategory() const { return m_qtCategory; }

    template <typename... Args>
    void debug(const QString& message, const Args&... args) const
    {
        log(LogLevel::debug, message, {LogArg(args)...});
    }
    template <typename... Args>
    void info(const QString& message, const Args&... args) const
    {
        log(LogLevel::info, message, {LogArg(args)...});
    }
    template <typename... Args>
    void notice(const QString& message, const Args&... args) const
    {
        log(LogLevel::notice, message, {LogArg(args)...});
    }
    template <typename... Args>
    void error(const QString& message, const Args&... args) const
    {
        log(LogLevel::error, message, {LogArg(args)...});
    }
    template <typename... Args>
    void fault(const QString& message, const Args&... args) const
    {
        log(LogLevel::fault, message, {LogArg(args)...});
    }

    // A verbose trace the user switched on: one debug entry "[DETAILED] " +
    // message, in the clear. Nothing when `enabled` is false or debug output of
    // this category is filtered.
    void detailed(const QString& message, bool enabled) const;

    void log(LogLevel level, const QString& message, std::initializer_list<LogArg> args) const;

    // Entries of every logger reach `sink` from now until it is removed; the
    // owner removes it before it goes. Safe on any thread.
    static void installSink(LogSink& sink);
    static void removeSink(LogSink& sink);

private:
    [[nodiscard]] bool isEnabled(LogLevel level) const;

    QByteArray m_qtName;
    QString m_category;
    QLoggingCategory m_qtCategory;
};

} // namespace qm
