// The calls of TwitterApi that only start their operation, one for each catalogue line whose
// Call is Plain, PlainAs or ApiPlain. Their declarations are the hand-written ones of
// twitterapi.h: a body without its declaration does not compile, and a declaration whose
// line is gone is left without a body, which the library's link refuses.

#include "api/operationcatalogue.h"
#include "api/twitterapi_p.h"
#include "twitterapi.h"
#include "twlogger.h"

namespace Tw {

// What each Call form gives the API layer: the call's name and whether its body is made here.
#define QN_API_FORM_Plain(method) method, Generated
#define QN_API_FORM_PlainAs(api, facade) api, Generated
#define QN_API_FORM_ApiPlain(method) method, Generated
#define QN_API_FORM_FacadePlain(api, facade) api, HandWritten
#define QN_API_FORM_ByHand(facade) facade, HandWritten
#define QN_API_FORM_ByKind(facade) facade, HandWritten
#define QN_API_FORM_RetiredDm(facade) facade, HandWritten
#define QN_API_FORM_ApiOnly(api) api, HandWritten
#define QN_API_FORM_Internal none, HandWritten
#define QN_API_FORM_NoCall none, HandWritten

#define QN_API_BODY_HandWritten(Name, method)
#define QN_API_BODY_Generated(Name, method)                                                        \
    bool TwitterApi::method(const QMap<QString, QString>& args, int* queryId)                      \
    {                                                                                              \
        TwLogger logger(Q_FUNC_INFO);                                                              \
        return d->startOperation(TwitterApiOp::Name, args, queryId);                               \
    }
#define QN_API_BODY(Name, method, how) QN_API_BODY_##how(Name, method)

#define QN_API_PLAIN_CALL(Name, Verb, Path, Requires, Access, Signal, Args, Kind, Call)            \
    QN_CALL_APPLY(QN_API_BODY, (Name, QN_API_FORM_##Call))
QN_OPERATIONS(QN_API_PLAIN_CALL)
#undef QN_API_PLAIN_CALL

} // namespace Tw
