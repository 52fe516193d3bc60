import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The run log: selectable monospaced text that stays where the user scrolled it.
ColumnLayout {
    id: box

    required property var app

    spacing: 8

    Frame {
        objectName: "logFrame"
        Layout.topMargin: 8
        Layout.fillWidth: true
        Layout.minimumHeight: 130
        Layout.preferredHeight: 180
        padding: 4

        Flickable {
            id: flick
            objectName: "logView"
            anchors.fill: parent
            clip: true
            contentWidth: width
            contentHeight: logText.implicitHeight
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {
                policy: flick.contentHeight > flick.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
            }

            TextEdit {
                id: logText
                objectName: "logText"
                width: flick.width
                readOnly: true
                selectByMouse: true
                selectByKeyboard: true
                wrapMode: TextEdit.WrapAnywhere
                font.family: "monospace"
                font.pointSize: 9
                color: palette.text
                selectionColor: palette.highlight
                selectedTextColor: palette.highlightedText
                text: box.app.log
            }
        }
    }

    Button {
        objectName: "clearLogButton"
        text: box.app.texts.clearLog
        onClicked: box.app.log = ""
    }
}
