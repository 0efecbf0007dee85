// The calls of Twitter that only check the client may make the request and start it through
// the API layer, one for each catalogue line whose Call is Plain, PlainAs or FacadePlain.
// Their declarations are the hand-written ones of twitter.h: a body without its declaration
// does not compile, and a declaration whose line is gone is left without a body, which the
// library's link refuses.

#include "api/operationcatalogue.h"
#include "api/twitterapiop.h"
#include "client/facadeguards.h"
#include "client/twitter_p.h"
#include "twitter.h"
#include "twitterapi.h"
#include "twlogger.h"

namespace Tw {

using FacadeGuards::QueryIdSink;
using FacadeGuards::started;

// What each Call form gives the facade: its call's name, the API call it makes and whether
// its body is made here.
#define QN_FACADE_FORM_Plain(method) method, method, Generated
#define QN_FACADE_FORM_PlainAs(api, facade) facade, api, Generated
#define QN_FACADE_FORM_ApiPlain(method) method, method, HandWritten
#define QN_FACADE_FORM_FacadePlain(api, facade) facade, api, Generated
#define QN_FACADE_FORM_ByHand(facade) facade, none, HandWritten
#define QN_FACADE_FORM_ByKind(facade) facade, none, HandWritten
#define QN_FACADE_FORM_RetiredDm(facade) facade, none, HandWritten
#define QN_FACADE_FORM_ApiOnly(api) none, api, HandWritten
#define QN_FACADE_FORM_Internal none, none, HandWritten
#define QN_FACADE_FORM_NoCall none, none, HandWritten

#define QN_FACADE_BODY_HandWritten(Name, method, apiCall)
#define QN_FACADE_BODY_Generated(Name, method, apiCall)                                            \
    Twitter::ReturnCode Twitter::method(const QMap<QString, QString>& args, int* queryId)          \
    {                                                                                              \
        TwLogger logger(Q_FUNC_INFO);                                                              \
        TW_REQUIRE_ACCESS(accessOf(TwitterApiOp::Name))                                            \
        return started(d->api->apiCall(args, QueryIdSink(queryId)));                               \
    }
#define QN_FACADE_BODY(Name, method, apiCall, how) QN_FACADE_BODY_##how(Name, method, apiCall)

#define QN_FACADE_PLAIN_CALL(Name, Verb, Path, Requires, Access, Signal, Args, Kind, Call)         \
    QN_CALL_APPLY(QN_FACADE_BODY, (Name, QN_FACADE_FORM_##Call))
QN_OPERATIONS(QN_FACADE_PLAIN_CALL)
#undef QN_FACADE_PLAIN_CALL

} // namespace Tw
