#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace qm {

// The state or outcome of the search for a sender's unsubscribe link. Each
// case carries only its own values; equality and hashing cover the case and
// all of them (the confidence compared exactly).
class UnsubscribeLinkResult
{
public:
    // In the order that hashing feeds as the case's position.
    enum class Kind { notSearched, searching, found, notFound, multipleFound, error, unsubscribed };

    // The four attributes a store row keeps the result in.
    struct Persisted
    {
        QString status;
        std::optional<QString> link;
        // 0.0 for every case but found.
        double confidence = 0.0;
        std::optional<QString> sourceEmailId;
    };

    [[nodiscard]] static UnsubscribeLinkResult notSearched() { return UnsubscribeLinkResult(Kind::notSearched); }
    [[nodiscard]] static UnsubscribeLinkResult searching() { return UnsubscribeLinkResult(Kind::searching); }
    // `confidence` is 1.0 for a link matched by pattern, 0.9 for one the model found.
    [[nodiscard]] static UnsubscribeLinkResult found(const QString& link, double confidence,
                                                     const QString& sourceEmailId);
    // `reason` is a sentence for the user.
    [[nodiscard]] static UnsubscribeLinkResult notFound(const QString& reason);
    [[nodiscard]] static UnsubscribeLinkResult multipleFound(const QStringList& links);
    [[nodiscard]] static UnsubscribeLinkResult error(const QString& message);
    [[nodiscard]] static UnsubscribeLinkResult unsubscribed() { return UnsubscribeLinkResult(Kind::unsubscribed); }

    [[nodiscard]] Kind kind() const { return m_kind; }
    // found: the link; notFound: the reason; error: the message; empty otherwise.
    [[nodiscard]] const QString& text() const { return m_text; }
    [[nodiscard]] const QString& link() const { return m_text; }
    [[nodiscard]] const QString& reason() const { return m_text; }
    [[nodiscard]] const QString& message() const { return m_text; }
    [[nodiscard]] double confidence() const { return m_confidence; }
    [[nodiscard]] const QString& sourceEmailId() const { return m_sourceEmailId; }
    [[nodiscard]] const QStringList& links() const { return m_links; }

    // The store's form: the link attribute also carries the reason, the
    // message, or the links joined by "|||".
    [[nodiscard]] Persisted persisted() const;

    // The result a store row stands for; none without a status or for a status
    // text outside the seven (compared exactly). A search never survives a
    // restart: "searching" reads as notSearched, and so does "found" without a
    // link or source message. An empty attribute counts as missing.
    [[nodiscard]] static std::optional<UnsubscribeLinkResult> fromPersistence(
        const std::optional<QString>& status, const std::optional<QString>& link, double confidence,
        const std::optional<QString>& sourceEmailId);

    friend bool operator==(const UnsubscribeLinkResult&, const UnsubscribeLinkResult&) = default;

private:
    explicit UnsubscribeLinkResult(Kind kind)
        : m_kind(kind)
    {
    }

    Kind m_kind;
    QString m_text;
    double m_confidence = 0.0;
    QString m_sourceEmailId;
    QStringList m_links;
};

[[nodiscard]] size_t qHash(const UnsubscribeLinkResult& result, size_t seed = 0);

} // namespace qm
