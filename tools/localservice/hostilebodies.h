#ifndef HOSTILEBODIES_H
#define HOSTILEBODIES_H

#include "httpresponse.h"
#include "localservice.h"

//! Answers a client must survive: not JSON, too deep, not UTF-8, with NUL bytes, HTML, huge,
//! cut, empty.
class HostileBodies {
public:
    //! The answer for \a kind (CutMidBody gives the full answer; the caller cuts it).
    static HttpResponse make(LocalService::HostileBody kind);
};

#endif // HOSTILEBODIES_H
