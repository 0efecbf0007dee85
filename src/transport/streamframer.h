#ifndef STREAMFRAMER_H
#define STREAMFRAMER_H

//
//  W A R N I N G
//  -------------
// This header is not part of the public API of libquillnest.
//

#include "quillnest_global.h"

#include <QtCore/QByteArray>

namespace Tw {

//! \brief Cuts the body of a length-delimited user stream into whole messages.
//!
//! Each message is preceded by a line holding its length in decimal ("1234\r\n"); the length
//! counts the message's own trailing "\r\n". Empty lines are keep-alives. Lines of 8 or more
//! characters, non-numeric lengths and lengths below 5 are dropped; a run of more than
//! 100000 bytes without any line end is thrown away.
//!
//! Bytes are appended as they arrive and messages are pulled one at a time with next().
//! Consumed bytes are not removed from the front one message at a time: a read offset moves
//! forward and the consumed prefix is dropped once per arrival, so a burst of many small
//! messages costs time linear in its size.
class QUILLNEST_AUTOTEST_EXPORT StreamFramer {
public:
    //! Unconsumed bytes without a line end beyond which the buffer is thrown away.
    static const int MaxUnterminatedBytes = 100000;
    //! A length line longer than this (before its "\n") cannot hold a length.
    static const int MaxLengthLineSize = 7;
    //! Declared lengths below this are not messages.
    static const int MinMessageLength = 5;

    //! Adds the bytes of one arrival.
    void append(const QByteArray& bytes);

    //! \brief Takes the next whole message out of the buffer.
    //! \param message receives the message bytes, trailing "\r\n" included
    //! \return false when no whole message is buffered yet (more bytes are needed)
    bool next(QByteArray* message);

    //! Forgets every buffered byte and the pending length.
    void reset();

    //! The declared length of a message whose length line has been read but whose bytes
    //! are not all buffered yet; 0 when there is none.
    int pendingLength() const { return m_pending; }
    //! The number of buffered bytes not consumed yet.
    int bufferedSize() const { return m_buffer.size() - m_offset; }
    //! The buffered bytes not consumed yet.
    QByteArray buffered() const { return m_buffer.mid(m_offset); }

private:
    QByteArray take(int size);
    void clear();

    QByteArray m_buffer;
    int m_offset = 0;
    int m_pending = 0;
    // Where the search for the next line end resumes: the bytes between the read offset
    // and here hold none, so a long line arriving in small pieces is searched only once.
    int m_scanned = 0;
};

} // namespace Tw

#endif // STREAMFRAMER_H
