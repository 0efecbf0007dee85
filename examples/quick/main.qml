import QtQuick 2.15
import QtQuick.Window 2.15
import QuillNest 1.0

// The home timeline of one account: avatars, names, whole texts, quoted tweets, every photo
// and the stills of videos, a box to post, and new tweets arriving live from the user stream.
// Without an access token it begins with the sign-in: the service's page opens in the
// browser, and the PIN it shows is typed here.
Window {
    id: window
    width: 480
    height: 720
    visible: true
    title: account.screenName ? qsTr("QuillNest: @%1").arg(account.screenName) : qsTr("QuillNest")
    color: "#f5f8fa"

    property alias timeline: timeline
    //! The page the person approves the demo on, once the sign-in asked for it.
    property url authorizationPage
    readonly property bool signedIn: account.accessToken !== ""

    //! Media ids of the pictures uploaded for the next post.
    property var attachedMedia: []
    //! The upload in progress (-1: none) and how much of it has gone out, from 0 to 1.
    property int uploadId: -1
    property real uploadFraction: 0

    //! Posts \a text as the account, with the attached pictures; the tweet appears at the
    //! top once the service has it.
    function post(text) {
        return attachedMedia.length > 0 ? account.postWithMedia(text, attachedMedia)
                                        : account.post(text)
    }

    //! Uploads the picture at \a file with its description \a altText for the next post.
    function attach(file, altText) {
        status.text = ""
        uploadFraction = 0
        uploadId = account.uploadMedia(file, altText)
        return uploadId >= 0
    }

    //! Hands the PIN shown by the service's page to the sign-in.
    function finishSignIn(pin) {
        signInStatus.text = ""
        return signIn.finish(pin) >= 0
    }

    function useAccount(tokens) {
        account.accessTokenSecret = tokens.oauth_token_secret
        account.accountId = tokens.user_id
        account.screenName = tokens.screen_name
        // Last: the client is built once its access token is there.
        account.accessToken = tokens.oauth_token
    }

    SignIn {
        id: signIn
        consumerKey: credentials.consumerKey
        consumerSecret: credentials.consumerSecret
        onAuthorizationUrl: {
            window.authorizationPage = url
            if (!Qt.openUrlExternally(url))
                signInStatus.text = qsTr("Open this address in a browser: %1").arg(url)
        }
        onSignedIn: window.useAccount(account)
        onFailed: signInStatus.text = error.error
    }

    Client {
        id: account
        consumerKey: credentials.consumerKey
        consumerSecret: credentials.consumerSecret
        accessToken: credentials.accessToken
        accessTokenSecret: credentials.accessTokenSecret
        accountId: credentials.accountId
        screenName: credentials.screenName
        onReadyChanged: if (ready) account.startStreaming()
        onPosted: {
            postInput.text = ""
            window.attachedMedia = []
        }
        onFailed: status.text = message
        onUploadProgress: if (queryId === window.uploadId) window.uploadFraction = sent / total
        onMediaUploaded: {
            if (queryId !== window.uploadId)
                return
            window.attachedMedia = window.attachedMedia.concat([mediaId])
            window.uploadId = -1
            fileInput.text = ""
            altInput.text = ""
        }
    }

    TimelineModel {
        id: timeline
        client: account.twitter
        timelineType: TimelineType.HomeTimeline
    }

    Rectangle {
        id: postBox
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: 56
        color: "white"

        Rectangle {
            anchors { left: parent.left; right: postButton.left; verticalCenter: parent.verticalCenter; margins: 8 }
            height: 36
            radius: 18
            border.color: "#ccd6dd"
            TextInput {
                id: postInput
                anchors { fill: parent; leftMargin: 14; rightMargin: 14 }
                verticalAlignment: TextInput.AlignVCenter
                font.pixelSize: 15
                clip: true
                onAccepted: window.post(text)
                Text {
                    anchors.fill: parent
                    verticalAlignment: Text.AlignVCenter
                    text: qsTr("What's happening?")
                    color: "#8899a6"
                    font: postInput.font
                    visible: !postInput.text && !postInput.activeFocus
                }
            }
        }
        Rectangle {
            id: postButton
            anchors { right: parent.right; verticalCenter: parent.verticalCenter; margins: 8 }
            width: 72
            height: 36
            radius: 18
            color: postInput.text ? "#1da1f2" : "#9ad0f7"
            Text {
                anchors.centerIn: parent
                text: qsTr("Post")
                color: "white"
                font { pixelSize: 15; bold: true }
            }
            MouseArea {
                anchors.fill: parent
                onClicked: window.post(postInput.text)
            }
        }
    }

    // A picture to go with the next post: its file, its description for people who cannot
    // see it, and how far its upload has come.
    Rectangle {
        id: mediaBar
        objectName: "mediaBar"
        anchors { left: parent.left; right: parent.right; top: postBox.bottom }
        height: 44
        color: "white"

        Row {
            anchors { fill: parent; leftMargin: 8; rightMargin: 8; topMargin: 4; bottomMargin: 8 }
            spacing: 6
            Rectangle {
                width: (mediaBar.width - 16 - attachButton.width - 12) / 2
                height: 30
                radius: 15
                border.color: "#ccd6dd"
                TextInput {
                    id: fileInput
                    objectName: "fileInput"
                    anchors { fill: parent; leftMargin: 12; rightMargin: 12 }
                    verticalAlignment: TextInput.AlignVCenter
                    font.pixelSize: 13
                    clip: true
                    Text {
                        anchors.fill: parent
                        verticalAlignment: Text.AlignVCenter
                        text: qsTr("Picture file to attach")
                        color: "#8899a6"
                        font: fileInput.font
                        visible: !fileInput.text && !fileInput.activeFocus
                    }
                }
            }
            Rectangle {
                width: (mediaBar.width - 16 - attachButton.width - 12) / 2
                height: 30
                radius: 15
                border.color: "#ccd6dd"
                TextInput {
                    id: altInput
                    objectName: "altInput"
                    anchors { fill: parent; leftMargin: 12; rightMargin: 12 }
                    verticalAlignment: TextInput.AlignVCenter
                    font.pixelSize: 13
                    clip: true
                    Text {
                        anchors.fill: parent
                        verticalAlignment: Text.AlignVCenter
                        text: qsTr("Description (alt text)")
                        color: "#8899a6"
                        font: altInput.font
                        visible: !altInput.text && !altInput.activeFocus
                    }
                }
            }
            Rectangle {
                id: attachButton
                width: 72
                height: 30
                radius: 15
                color: window.uploadId >= 0 ? "#9ad0f7" : "#1da1f2"
                Text {
                    anchors.centerIn: parent
                    text: window.uploadId >= 0 ? qsTr("Cancel")
                                               : window.attachedMedia.length > 0
                                                 ? qsTr("%1 ✓").arg(window.attachedMedia.length)
                                                 : qsTr("Attach")
                    color: "white"
                    font { pixelSize: 13; bold: true }
                }
                MouseArea {
                    anchors.fill: parent
                    onClicked: {
                        if (window.uploadId >= 0) {
                            account.cancel(window.uploadId)
                            window.uploadId = -1
                        } else if (fileInput.text) {
                            window.attach(fileInput.text, altInput.text)
                        }
                    }
                }
            }
        }
        Rectangle {
            objectName: "uploadProgress"
            anchors { left: parent.left; bottom: parent.bottom }
            height: 3
            width: parent.width * window.uploadFraction
            color: "#1da1f2"
            visible: window.uploadId >= 0
        }
    }
    ListView {
        id: timelineView
        objectName: "timelineView"
        anchors { left: parent.left; right: parent.right; top: mediaBar.bottom; bottom: status.top }
        clip: true
        model: timeline

        delegate: Rectangle {
            width: ListView.view.width
            height: Math.max(72, content.height + 20)
            color: "white"

            Rectangle {
                id: avatarFrame
                x: 10; y: 10
                width: 48; height: 48
                radius: 24
                color: "#ccd6dd"
                Text {
                    anchors.centerIn: parent
                    text: model.authorName ? model.authorName.charAt(0) : ""
                    color: "white"
                    font { pixelSize: 22; bold: true }
                    visible: avatarImage.status !== Image.Ready
                }
                Image {
                    id: avatarImage
                    anchors.fill: parent
                    source: model.avatar ? "file://" + model.avatar : ""
                    fillMode: Image.PreserveAspectCrop
                }
            }
            Column {
                id: content
                anchors { left: avatarFrame.right; right: parent.right; top: parent.top; margins: 10 }
                spacing: 4
                Text {
                    visible: text !== ""
                    text: model.retweetedBy ? qsTr("%1 retweeted").arg(model.retweetedBy) : ""
                    color: "#657786"
                    font.pixelSize: 12
                }
                Text {
                    width: parent.width
                    elide: Text.ElideRight
                    text: "<b>" + model.authorName + "</b> <font color='#657786'>@" + model.screenName + "</font>"
                    font.pixelSize: 14
                }
                Text {
                    width: parent.width
                    text: model.text
                    wrapMode: Text.Wrap
                    font.pixelSize: 14
                    color: "#14171a"
                }
                Image {
                    visible: model.picture !== ""
                    width: Math.min(parent.width, 240)
                    height: visible ? 140 : 0
                    source: model.picture ? "file://" + model.picture : ""
                    fillMode: Image.PreserveAspectCrop
                    clip: true
                }
                // Every photo side by side; a video or GIF shows its still with a play mark.
                Row {
                    visible: model.media.length > 0
                    spacing: 4
                    Repeater {
                        model: media
                        delegate: Item {
                            width: Math.min(240, (parent.parent.width - 12) / Math.max(1, media.length))
                            height: 120
                            Rectangle { anchors.fill: parent; color: "#e1e8ed"; radius: 6 }
                            Image {
                                anchors.fill: parent
                                source: modelData.picture ? "file://" + modelData.picture : ""
                                fillMode: Image.PreserveAspectCrop
                                clip: true
                            }
                            Text {
                                visible: modelData.type !== "photo"
                                anchors.centerIn: parent
                                text: "▶"
                                color: "white"
                                style: Text.Outline
                                font.pixelSize: 32
                            }
                            Accessible.name: modelData.altText
                        }
                    }
                }
                // The quoted tweet, framed under the text.
                Rectangle {
                    visible: model.quotedText !== ""
                    width: parent.width
                    height: visible ? quoted.implicitHeight + 12 : 0
                    radius: 8
                    border.color: "#ccd6dd"
                    color: "transparent"
                    Text {
                        id: quoted
                        anchors { left: parent.left; right: parent.right; top: parent.top; margins: 6 }
                        text: "<b>" + model.quotedAuthor + "</b><br/>" + model.quotedText
                        wrapMode: Text.Wrap
                        textFormat: Text.StyledText
                        font.pixelSize: 13
                        color: "#14171a"
                    }
                }
                Text {
                    text: (model.favorited ? "♥ " : "") + (model.retweeted ? "⟲ " : "")
                          + Qt.formatDateTime(model.createdAt, "d MMM hh:mm")
                    color: "#657786"
                    font.pixelSize: 11
                }
            }
            Rectangle {
                anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
                height: 1
                color: "#e6ecf0"
            }
        }
    }

    Text {
        id: status
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom; margins: 4 }
        height: text ? implicitHeight : 0
        color: "#e0245e"
        font.pixelSize: 12
        elide: Text.ElideRight
    }

    // The sign-in, over everything else until the account's tokens are there.
    Rectangle {
        id: signInScreen
        objectName: "signInScreen"
        anchors.fill: parent
        visible: !window.signedIn
        color: "#f5f8fa"

        Column {
            anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter; margins: 32 }
            spacing: 16

            Text {
                width: parent.width
                text: qsTr("Sign in")
                font { pixelSize: 24; bold: true }
                color: "#14171a"
            }
            Text {
                width: parent.width
                wrapMode: Text.Wrap
                text: signIn.busy
                      ? qsTr("Approve QuillNest on the page your browser shows, then type the PIN it gives you.")
                      : qsTr("QuillNest opens the service's page in your browser, where you let it use your account.")
                font.pixelSize: 15
                color: "#657786"
            }
            Rectangle {
                width: parent.width
                height: 40
                radius: 20
                color: "#1da1f2"
                visible: !signIn.busy
                Text {
                    anchors.centerIn: parent
                    text: qsTr("Open the sign-in page")
                    color: "white"
                    font { pixelSize: 15; bold: true }
                }
                MouseArea {
                    anchors.fill: parent
                    onClicked: {
                        signInStatus.text = ""
                        signIn.start(SignIn.Pin)
                    }
                }
            }
            Row {
                width: parent.width
                spacing: 8
                visible: signIn.busy
                Rectangle {
                    width: parent.width - doneButton.width - parent.spacing
                    height: 40
                    radius: 20
                    border.color: "#ccd6dd"
                    TextInput {
                        id: pinInput
                        objectName: "pinInput"
                        anchors { fill: parent; leftMargin: 16; rightMargin: 16 }
                        verticalAlignment: TextInput.AlignVCenter
                        font.pixelSize: 18
                        inputMethodHints: Qt.ImhDigitsOnly
                        onAccepted: window.finishSignIn(text)
                        Text {
                            anchors.fill: parent
                            verticalAlignment: Text.AlignVCenter
                            text: qsTr("PIN")
                            color: "#8899a6"
                            font: pinInput.font
                            visible: !pinInput.text && !pinInput.activeFocus
                        }
                    }
                }
                Rectangle {
                    id: doneButton
                    width: 80
                    height: 40
                    radius: 20
                    color: pinInput.text ? "#1da1f2" : "#9ad0f7"
                    Text {
                        anchors.centerIn: parent
                        text: qsTr("Done")
                        color: "white"
                        font { pixelSize: 15; bold: true }
                    }
                    MouseArea {
                        anchors.fill: parent
                        onClicked: window.finishSignIn(pinInput.text)
                    }
                }
            }
            Text {
                id: signInStatus
                objectName: "signInStatus"
                width: parent.width
                wrapMode: Text.Wrap
                color: "#e0245e"
                font.pixelSize: 13
            }
        }
    }
}
