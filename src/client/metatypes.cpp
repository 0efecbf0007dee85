#include "twitter.h"
#include "twittererror.h"

#include <QtNetwork/QAuthenticator>
#include <QtNetwork/QNetworkProxy>
#include <QtNetwork/QNetworkReply>

#include <QtCore/QMap>
#include <QtCore/QMetaType>

namespace {

// Queued connections and QML look argument types up by the names in the signal
// signatures, so each type a public signal carries is registered under its name when the
// library is loaded, before any application code can connect.
void registerSignalTypes()
{
    qRegisterMetaType<TimelineType::TimelineType>();
    qRegisterMetaType<UserType::UserType>();
    qRegisterMetaType<DirectMessageType::DirectMessageType>();
    qRegisterMetaType<SearchType::SearchType>();
    qRegisterMetaType<FriendsFollowersType::FriendsFollowersType>();
    qRegisterMetaType<TrendType::TrendType>();
    qRegisterMetaType<ListType::ListType>();
    qRegisterMetaType<GeoType::GeoType>();
    qRegisterMetaType<SSType::SSType>();
    qRegisterMetaType<AccountType::AccountType>();
    qRegisterMetaType<HelpType::HelpType>();
    qRegisterMetaType<LegalType::LegalType>();
    qRegisterMetaType<NotificationsType::NotificationsType>();
    qRegisterMetaType<StreamObjectType::StreamObjectType>();
    qRegisterMetaType<Tw::Twitter::ReturnCode>();
    qRegisterMetaType<Tw::Twitter::StreamState>();
    qRegisterMetaType<Tw::Twitter::RetrieveBehavior>();
    qRegisterMetaType<Tw::Twitter::TweetMode>();
    qRegisterMetaType<Tw::TwitterError>();
    qRegisterMetaType<QMap<QString, QString>>();
    // TwitterConnect::response() hands the reply itself on.
    qRegisterMetaType<QNetworkReply*>();
    // proxyAuthenticationRequired() of the client and of the transport.
    qRegisterMetaType<QNetworkProxy>();
    // Not declared by Qt itself: registered under the name the signatures spell.
    qRegisterMetaType<QAuthenticator*>("QAuthenticator*");
}

} // namespace

Q_CONSTRUCTOR_FUNCTION(registerSignalTypes)
