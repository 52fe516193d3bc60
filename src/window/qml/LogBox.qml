import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QZPrinter.Model

// The run log: selectable monospaced text that stays where the user scrolled it.
ColumnLayout {
    id: box

    required property AppModel app
    required property Flickable page
    readonly property var texts: app.language.texts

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
            // The wheel goes through the relay below, which hands it to the page at the ends.
            interactive: false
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
                text: box.app.log.text
            }
        }
        WheelRelay {
            view: flick
            page: box.page
        }
    }

    Button {
        objectName: "clearLogButton"
        text: box.texts.clearLog
        onClicked: box.app.log.clear()
    }
}
