#pragma once

#include <QString>

namespace qm {

struct Email;

// Header text as a reader sees it: the encoded words of RFC 2047
// ("=?charset?B?...?=" and "=?charset?Q?...?=") decoded. Words are read in
// one pass over the text, so time grows linearly with its length whatever it
// holds, and each word is decoded once: a word that decodes to another word
// stays that text.
// - B is base64, Q quoted-printable with "_" for a space; the encoding letter
//   in either case, a language after "*" in the charset ignored.
// - Any charset Qt knows; ISO-8859-1 and US-ASCII are read as windows-1252,
//   which they almost always are.
// - The white space between two adjacent words is dropped, and adjacent words
//   of one charset are decoded together, so a character split between them
//   comes out whole; plain text keeps the white space that parts it from a
//   word.
// - A malformed word (bad base64 or "=" escape, no encoded text), one of an
//   unknown charset and one whose bytes are not text in its charset are left
//   as written.
// - A control character a word decodes to becomes a space: header text is
//   one line of plain text.
// Pure functions, safe on any thread.
namespace EncodedWords {

[[nodiscard]] QString decode(const QString& text);

// The display names of `email`'s sender and recipients decoded.
void decodeDisplayNames(Email& email);

// `email`'s subject and the display names of its sender and recipients
// decoded: for messages stored as their headers were written.
void decodeHeaderTexts(Email& email);

} // namespace EncodedWords

} // namespace qm
