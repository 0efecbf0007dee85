#ifndef TW_TWITTERAPIOP_H
#define TW_TWITTERAPIOP_H

//
//  W A R N I N G
//  -------------
// This header is not part of the public API of libquillnest.
//

#include "api/operationcatalogue.h"
#include "quillnest_global.h"
#include "twittertypes.h"

#include <QtCore/QByteArray>
#include <QtCore/QMap>
#include <QtCore/QString>
#include <QtCore/QUrl>

namespace Tw {

//! One request of the API layer: what is asked, where, and with which arguments.
//!
//! Filed under the transport's request id until its reply has been handled.
class QUILLNEST_AUTOTEST_EXPORT TwitterApiOp {
public:
    //! What a request asks for. The codes are generated from the operation catalogue
    //! (api/operationcatalogue.h): each is its position there.
    enum Operation : int {
        NoOperation = 0,
#define QN_OPERATION_CODE(Name, Verb, Path, Requires, Access, Signal, Args, Kind, Call) Name,
        QN_OPERATIONS(QN_OPERATION_CODE)
#undef QN_OPERATION_CODE
        //! One past the last code.
        OperationCount
    };

    TwitterApiOp();
    explicit TwitterApiOp(Operation operation);
    TwitterApiOp(const QUrl& url, Operation operation);
    TwitterApiOp(const QUrl& url, Operation operation, const QString& firstText);
    TwitterApiOp(
        const QUrl& url, Operation operation, const QString& firstText, const QString& secondText);

    Operation operation() const
    {
        return m_operation;
    }
    //! The user of a profile-image fetch; empty otherwise.
    QString firstText() const
    {
        return m_firstText;
    }
    //! The image size of a profile-image fetch; empty otherwise.
    QString secondText() const
    {
        return m_secondText;
    }
    //! The byte parts of a multipart upload.
    QMap<QString, QByteArray> files() const
    {
        return m_files;
    }
    void setFiles(const QMap<QString, QByteArray>& files)
    {
        m_files = files;
    }
    //! A resource path relative to the REST base, or an absolute address.
    QUrl url() const
    {
        return m_url;
    }
    //! The arguments as sent, after the call's own edits.
    QMap<QString, QString> queryArgs() const
    {
        return m_queryArgs;
    }
    void setQueryArgs(const QMap<QString, QString>& args)
    {
        m_queryArgs = args;
    }
    //! The caller's arguments, unchanged.
    QMap<QString, QString> originalQueryArgs() const
    {
        return m_originalQueryArgs;
    }
    void setOriginalQueryArgs(const QMap<QString, QString>& args)
    {
        m_originalQueryArgs = args;
    }

private:
    Operation m_operation = NoOperation;
    QString m_firstText;
    QString m_secondText;
    QMap<QString, QByteArray> m_files;
    QUrl m_url;
    QMap<QString, QString> m_queryArgs;
    QMap<QString, QString> m_originalQueryArgs;
};

//! How the transport sends an operation.
enum class OperationVerb {
    Unsent, //!< never sent: the request fails at once
    Get, //!< a signed GET of a resource under the REST base
    Post, //!< a signed POST of a resource with the arguments as its form body
    Upload, //!< a multipart POST of an image
    MediaPost, //!< a multipart POST of a tweet with pictures
    Fetch, //!< an unsigned GET of an absolute address whose bytes are the result
    Shorten, //!< a GET of the link-shortening address as given
    Search, //!< a signed GET under the search base
    EventPost, //!< a signed POST of a direct-message event: the arguments become its JSON
               //!< body, which the signature leaves out
    Delete, //!< a signed DELETE of a resource with the arguments in its query
    Stream //!< the user stream
};

//! Whose token an operation needs.
enum class OperationAccess {
    AppOnly, //!< the application's own token serves (an application-only client may ask)
    Account //!< the account's token; refused to a client signed in as the application alone
};

//! Which argument map a result signal carries.
enum class ResultArgs {
    Sent, //!< the arguments as sent, after the call's edits
    Caller, //!< the caller's arguments, unchanged
    NoMap //!< an empty map
};

//! The kind of an operation whose signal carries no public request kind.
enum class NoKindTag { None };
constexpr NoKindTag NoKind = NoKindTag::None;

//! The transport call of \a operation; Unsent for codes outside the catalogue.
constexpr OperationVerb verbOf(TwitterApiOp::Operation operation)
{
#define QN_OPERATION_VERB(Name, Verb, Path, Requires, Access, Signal, Args, Kind, Call)            \
    OperationVerb::Verb,
    constexpr OperationVerb verbs[] = { OperationVerb::Unsent, QN_OPERATIONS(QN_OPERATION_VERB) };
#undef QN_OPERATION_VERB
    return operation > TwitterApiOp::NoOperation && operation < TwitterApiOp::OperationCount
        ? verbs[operation]
        : OperationVerb::Unsent;
}

//! Whose token \a operation needs; AppOnly for codes outside the catalogue.
constexpr OperationAccess accessOf(TwitterApiOp::Operation operation)
{
#define QN_OPERATION_ACCESS(Name, Verb, Path, Requires, Access, Signal, Args, Kind, Call)          \
    OperationAccess::Access,
    constexpr OperationAccess access[]
        = { OperationAccess::AppOnly, QN_OPERATIONS(QN_OPERATION_ACCESS) };
#undef QN_OPERATION_ACCESS
    return operation > TwitterApiOp::NoOperation && operation < TwitterApiOp::OperationCount
        ? access[operation]
        : OperationAccess::AppOnly;
}

//! The words of the catalogue's Path and Requires columns (see api/operationcatalogue.h).
namespace OperationRules {

    //! The ways of naming a user or a list, as a set.
    enum KeySet : unsigned {
        NoKeys = 0,
        UserKeys = 1, //!< user_id or screen_name
        ListKeys = 2 //!< list_id or slug
    };

    //! What the arguments of an operation must hold before it is started.
    struct Requirement {
        //! The most arguments one requirement names.
        static constexpr int MaxNames = 5;
        const char* names[MaxNames] = {}; //!< each must be given
        unsigned allKeys = NoKeys; //!< each of these keys must be given
        unsigned anyKeys = NoKeys; //!< one of these keys at least, when not empty
        bool empty = false; //!< no argument at all may be given
    };

    //! Nothing is checked.
    constexpr Requirement Anything {};
    //! The map must be empty.
    constexpr Requirement NoArgs { {}, NoKeys, NoKeys, true };
    //! A user, by user_id or screen_name.
    constexpr Requirement UserKey { {}, UserKeys, NoKeys, false };
    //! A list, by list_id or slug.
    constexpr Requirement ListKey { {}, ListKeys, NoKeys, false };

    //! Each of \a names must be given.
    template <typename... Names> constexpr Requirement Needs(Names... names)
    {
        static_assert(sizeof...(Names) <= Requirement::MaxNames, "too many names for one line");
        return Requirement { { names... }, NoKeys, NoKeys, false };
    }

    //! Both \a a and \a b must hold.
    constexpr Requirement operator+(Requirement a, const Requirement& b)
    {
        int used = 0;
        while (used < Requirement::MaxNames && a.names[used])
            ++used;
        for (int i = 0; i < Requirement::MaxNames && b.names[i]; ++i)
            a.names[used++] = b.names[i];
        a.allKeys |= b.allKeys;
        a.anyKeys |= b.anyKeys;
        a.empty = a.empty || b.empty;
        return a;
    }

    //! One of the keys \a a and \a b ask for suffices.
    constexpr Requirement operator|(const Requirement& a, const Requirement& b)
    {
        return Requirement { {}, NoKeys, a.allKeys | b.allKeys, false };
    }

    //! The call supplies the whole address.
    constexpr const char* CallerAddress = "";
    //! Never started under its own code.
    constexpr const char* NotSent = nullptr;

    // Whether every "{" of \a path is closed by a "}" before the next "{", and no "}"
    // stands alone.
    constexpr bool placeholdersClosed(const char* path)
    {
        bool open = false;
        for (; path && *path; ++path) {
            if (*path == '{' || *path == '}') {
                if (open == (*path == '{'))
                    return false;
                open = !open;
            }
        }
        return !open;
    }

#define QN_OPERATION_PATH(Name, Verb, Path, Requires, Access, Signal, Args, Kind, Call) Path,
    constexpr const char* paths[] = { NotSent, QN_OPERATIONS(QN_OPERATION_PATH) };
#undef QN_OPERATION_PATH

#define QN_OPERATION_NEEDS(Name, Verb, Path, Requires, Access, Signal, Args, Kind, Call)           \
    Requirement(Requires),
    constexpr Requirement requirements[] = { Anything, QN_OPERATIONS(QN_OPERATION_NEEDS) };
#undef QN_OPERATION_NEEDS

#define QN_CHECK_PATH(Name, Verb, Path, Requires, Access, Signal, Args, Kind, Call)                \
    static_assert(placeholdersClosed(Path), #Name ": a placeholder of its path is not closed");
    QN_OPERATIONS(QN_CHECK_PATH)
#undef QN_CHECK_PATH

} // namespace OperationRules

//! The path rule of \a operation (see the catalogue's Path column); null when it is never
//! started under its own code or is outside the catalogue.
constexpr const char* pathRuleOf(TwitterApiOp::Operation operation)
{
    return operation > TwitterApiOp::NoOperation && operation < TwitterApiOp::OperationCount
        ? OperationRules::paths[operation]
        : OperationRules::NotSent;
}

//! What the arguments of \a operation must hold; nothing for codes outside the catalogue.
constexpr OperationRules::Requirement requirementOf(TwitterApiOp::Operation operation)
{
    return operation > TwitterApiOp::NoOperation && operation < TwitterApiOp::OperationCount
        ? OperationRules::requirements[operation]
        : OperationRules::Anything;
}

//! The first operation of the block that serves the public kinds of \a kind's type; a kind
//! converts to its operation by adding its value.
constexpr TwitterApiOp::Operation firstOf(TimelineType::TimelineType)
{
    return TwitterApiOp::PublicTimeline;
}
constexpr TwitterApiOp::Operation firstOf(UserType::UserType)
{
    return TwitterApiOp::UserShow;
}
constexpr TwitterApiOp::Operation firstOf(DirectMessageType::DirectMessageType)
{
    return TwitterApiOp::DirectMessages;
}
constexpr TwitterApiOp::Operation firstOf(SearchType::SearchType)
{
    return TwitterApiOp::SearchUsers;
}
constexpr TwitterApiOp::Operation firstOf(TrendType::TrendType)
{
    return TwitterApiOp::Trends0;
}
constexpr TwitterApiOp::Operation firstOf(AccountType::AccountType)
{
    return TwitterApiOp::AccountUpdateProfile;
}
constexpr TwitterApiOp::Operation firstOf(SSType::SSType)
{
    return TwitterApiOp::SavedSearchesList;
}
constexpr TwitterApiOp::Operation firstOf(ListType::ListType)
{
    return TwitterApiOp::ListsList;
}
constexpr TwitterApiOp::Operation firstOf(GeoType::GeoType)
{
    return TwitterApiOp::GeoId;
}
constexpr TwitterApiOp::Operation firstOf(FriendsFollowersType::FriendsFollowersType)
{
    return TwitterApiOp::FriendsIds;
}
constexpr TwitterApiOp::Operation firstOf(LegalType::LegalType)
{
    return TwitterApiOp::LegalTos;
}
constexpr TwitterApiOp::Operation firstOf(HelpType::HelpType)
{
    return TwitterApiOp::HelpConfiguration;
}

//! The operation that serves the public request kind \a kind.
template <typename Kind> constexpr TwitterApiOp::Operation operationFor(Kind kind)
{
    return static_cast<TwitterApiOp::Operation>(firstOf(kind) + static_cast<int>(kind));
}

constexpr TwitterApiOp::Operation firstOf(NoKindTag)
{
    return TwitterApiOp::NoOperation;
}

//! The first code of the block of every operation (NoOperation for those without a kind).
#define QN_OPERATION_BLOCK(Name, Verb, Path, Requires, Access, Signal, Args, Kind, Call)           \
    firstOf(Kind),
constexpr TwitterApiOp::Operation operationBlocks[]
    = { TwitterApiOp::NoOperation, QN_OPERATIONS(QN_OPERATION_BLOCK) };
#undef QN_OPERATION_BLOCK

//! The operation that serves \a kind, or NoOperation when \a kind is a value of its type
//! that no operation serves (one the service is never asked for, or no kind at all).
template <typename Kind> constexpr TwitterApiOp::Operation operationServing(Kind kind)
{
    const int code = static_cast<int>(firstOf(kind)) + static_cast<int>(kind);
    return code >= firstOf(kind) && code < TwitterApiOp::OperationCount
            && operationBlocks[code] == firstOf(kind)
        ? static_cast<TwitterApiOp::Operation>(code)
        : TwitterApiOp::NoOperation;
}

constexpr bool correspondsTo(TwitterApiOp::Operation, NoKindTag)
{
    return true;
}
//! Whether \a operation is the one its public \a kind converts to.
template <typename Kind> constexpr bool correspondsTo(TwitterApiOp::Operation operation, Kind kind)
{
    return operationFor(kind) == operation;
}

// Every operation that carries a public kind sits where that kind converts to.
#define QN_CHECK_KIND(Name, Verb, Path, Requires, Access, Signal, Args, Kind, Call)                \
    static_assert(correspondsTo(TwitterApiOp::Name, Kind),                                         \
        #Name " is not at the place of " #Kind " in its block");
QN_OPERATIONS(QN_CHECK_KIND)
#undef QN_CHECK_KIND

//! Whose token a request of the public kind \a kind needs: that of the operation serving it.
//! A value of its type that no operation serves (one read from the cache alone, or none of
//! the type's values) needs the account only when every operation of its block does.
template <typename Kind> constexpr OperationAccess accessFor(Kind kind)
{
    const TwitterApiOp::Operation served = operationServing(kind);
    if (served != TwitterApiOp::NoOperation)
        return accessOf(served);
    for (int code = firstOf(kind); code < TwitterApiOp::OperationCount; ++code) {
        if (operationBlocks[code] != firstOf(kind))
            break;
        if (accessOf(static_cast<TwitterApiOp::Operation>(code)) == OperationAccess::AppOnly)
            return OperationAccess::AppOnly;
    }
    return OperationAccess::Account;
}

} // namespace Tw

#endif // TW_TWITTERAPIOP_H
