/*
 * Registers the module's QML types, all at version 1.0 under the URI the engine passes in: the
 * elements QML can create, Twitter as a type QML can use but not create, and the TimelineType and
 * StreamObjectType enumerations through their meta-objects.
 */
#include "qml/qmlclient.h"
#include "signin.h"
#include "timelinemodel.h"
#include "userlistmodel.h"

#include <QtQml/QQmlExtensionPlugin>
#include <QtQml/qqml.h>

namespace Tw {

//! Registers the QuillNest 1.0 module: Client, SignIn, TimelineModel, UserListModel, and the kinds
//! (TimelineType...) as enumerations QML can name.
class QuillNestPlugin : public QQmlExtensionPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QQmlExtensionInterface_iid)
public:
    void registerTypes(const char* uri) override
    {
        qmlRegisterType<QmlClient>(uri, 1, 0, "Client");
        qmlRegisterType<SignIn>(uri, 1, 0, "SignIn");
        qmlRegisterType<TimelineModel>(uri, 1, 0, "TimelineModel");
        qmlRegisterType<UserListModel>(uri, 1, 0, "UserListModel");
        // Registered so QML knows the type of the Client's twitter property; creating one from QML
        // fails with this message.
        qmlRegisterUncreatableType<Twitter>(
            uri, 1, 0, "Twitter", QStringLiteral("made by a Client element"));
        const QString kinds = QStringLiteral("a namespace of kinds");
        qmlRegisterUncreatableMetaObject(
            TimelineType::staticMetaObject, uri, 1, 0, "TimelineType", kinds);
        qmlRegisterUncreatableMetaObject(
            StreamObjectType::staticMetaObject, uri, 1, 0, "StreamObjectType", kinds);
    }
};

} // namespace Tw

#include "quillnestplugin.moc"
