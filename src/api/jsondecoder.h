#ifndef TW_JSONDECODER_H
#define TW_JSONDECODER_H

//
//  W A R N I N G
//  -------------
//
// This file is not part of the public API. It may change or be removed without notice.
//

#include "quillnest_global.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QVariant>

namespace Tw {

/*!
    Strict JSON decoder of service replies and stream messages.

    The text is validated completely (UTF-8, grammar, nesting depth) before anything is
    built, so a reply is either decoded whole or refused; nothing in it is ever executed.
    Values take the shape the rest of the library works with: objects become QVariantMaps
    keyed by the service's field names, arrays QVariantLists, strings QStrings, true and
    false bools, null an invalid QVariant, and numbers text: an integer its own decimal
    digits (ids beyond 2^53 keep every digit that a double would round away), any other
    number the QString an ECMAScript engine prints for it (shortest round-trip digits), so
    that no number is ever delivered as a numeric variant. After an object's members,
    every member "<name>_str" also sets "<name>", which keeps the exact digits of large ids.
*/
class QUILLNEST_AUTOTEST_EXPORT JsonDecoder {
public:
    /*!
        Decodes the UTF-8 JSON text \a utf8 into \a result: for an array its elements
        replace the content of \a result; any other value is appended to it.

        Returns false, leaving \a result untouched and setting \a errorText (when given)
        to a short reason in plain words ("empty text", "invalid UTF-8", "NUL byte in the
        text", "an HTML or XML page, not JSON", "nested deeper than 512 levels", ...), on
        anything that is not exactly one valid JSON text: invalid UTF-8, control characters
        or NUL bytes, trailing data, nesting deeper than MaxDepth, an empty text.

        A pure function of its input (no state is carried between calls).
    */
    static bool decode(const QByteArray& utf8, QVariantList* result, QString* errorText = nullptr);

    /*!
        Gives the decoded tweet \a tweet its whole text, the way every tweet is handed out:
        the text under both "full_text" and "text", its "display_text_range" and the
        entities of the whole text, "truncated" false once the whole text is known. A tweet
        in the compatible form (an "extended_tweet" object beside a shortened text) is
        unfolded; a retweet takes its original's whole text. Its retweeted and quoted tweets
        are given theirs, one level down. A map that is no tweet (no "text" nor
        "full_text") is left as it is.
    */
    static void unfoldTweet(QVariantMap* tweet);

    /*!
        Applies unfoldTweet() to every tweet of a decoded reply \a items: its elements, and
        the tweets under "statuses" of a search page.
    */
    static void unfoldTweets(QVariantList* items);

    /*!
        Deepest accepted nesting: this many arrays or objects around a value. Deeper texts
        are refused before any value is built, so decoding never recurses further.
    */
    static constexpr int MaxDepth = 512;
};

} // namespace Tw

#endif // TW_JSONDECODER_H
