pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QZPrinter.Model

// The paper the next print would come out on, for the editor's text as the full receipt, the
// label or the CPCL label. It follows the text a moment after typing stops and sends nothing.
ColumnLayout {
    id: box

    required property AppModel app
    required property var preview
    required property Flickable page
    readonly property var texts: app.language.texts

    spacing: 8

    Binding {
        target: box.preview
        property: "text"
        value: box.app.form.text
    }

    // The status line is written in the interface language.
    Connections {
        target: box.app.language
        function onChanged() {
            box.preview.redraw();
        }
    }

    Label {
        objectName: "previewNote"
        Layout.topMargin: 8
        Layout.fillWidth: true
        wrapMode: Text.Wrap
        text: box.texts.previewNote
    }

    RowLayout {
        objectName: "previewKinds"
        spacing: 12
        Repeater {
            model: ["fullReceipt", "label", "cpclLabel"]
            delegate: RadioButton {
                required property string modelData
                required property int index
                objectName: "previewKind_" + modelData
                text: box.texts[modelData]
                checked: box.preview.kind === index
                onClicked: box.preview.kind = index
            }
        }
    }

    Label {
        objectName: "previewStatus"
        Layout.fillWidth: true
        wrapMode: Text.Wrap
        visible: text.length > 0
        color: "#c00000"
        text: box.preview.status
    }

    Item {
        Layout.fillWidth: true
        Layout.preferredHeight: 360

        ScrollView {
            id: paperView
            objectName: "previewFrame"
            anchors.fill: parent
            clip: true
            contentWidth: paper.width
            contentHeight: paper.height
            Component.onCompleted: (contentItem as Flickable).interactive = false
            ScrollBar.vertical.policy: paper.height > height ? ScrollBar.AlwaysOn
                                                             : ScrollBar.AsNeeded
            background: Rectangle {
                color: Qt.rgba(0.5, 0.5, 0.5, 0.15)
            }
            Image {
                id: paper
                objectName: "previewImage"
                cache: false
                smooth: false
                source: "image://jobpreview/" + box.preview.revision
            }
        }
        WheelRelay {
            view: paperView.contentItem as Flickable
            page: box.page
        }
    }
}
