#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <memory>
#include <optional>

namespace qm {

// Unpacks an HTTP body packed in the content coding its "Content-Encoding"
// names, a piece at a time as it arrives, and tells whether the packed
// stream came to its end: a stream cut short unpacks to a shorter body that
// no reader could tell from a whole one.
class BodyUnpacker
{
public:
    enum class Coding {
        identity,
        gzip,
        // The zlib format, or the raw deflate format some servers send under
        // this name.
        deflate,
    };

    enum class Outcome {
        // Everything given so far is unpacked.
        unpacked,
        // The data is no stream of the coding.
        damaged,
        // The body has grown past the bound given; it was not unpacked further.
        tooLarge,
    };

    // The coding a "Content-Encoding" value names (none or empty: identity);
    // none for one that cannot be unpacked here.
    [[nodiscard]] static std::optional<Coding> codingOf(QByteArrayView contentEncoding);

    // `coding` is gzip or deflate.
    explicit BodyUnpacker(Coding coding);
    ~BodyUnpacker();
    BodyUnpacker(const BodyUnpacker&) = delete;
    BodyUnpacker& operator=(const BodyUnpacker&) = delete;

    // Unpacks `packed` onto the end of `body`, stopping once `body` holds more
    // than `bound` bytes. Members of a gzip body that follow each other are
    // unpacked one after the other.
    [[nodiscard]] Outcome unpack(QByteArrayView packed, QByteArray& body, qint64 bound);
    // True when the stream ended with the last byte given, or when nothing
    // was given at all (an empty body).
    [[nodiscard]] bool ended() const;

private:
    struct Stream;

    [[nodiscard]] Outcome inflateGiven(QByteArray& body, qint64 bound);
    // Starts again in the raw deflate format on all that was given, after
    // the zlib format's header was refused; false when that was tried.
    [[nodiscard]] bool restartRaw();

    std::unique_ptr<Stream> m_stream;
    Coding m_coding;
    // All that was given while nothing came out yet, for restartRaw.
    QByteArray m_head;
    bool m_producedOutput = false;
    bool m_triedRaw = false;
    bool m_given = false;
    bool m_ended = false;
};

} // namespace qm
