pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QZPrinter.Model

// Always in view at the top of the window: the connection's state, what happened last (the
// log's last line with its time, green for a success and red for a failure), and the job or
// refresh under way with a way to stop the job.
ToolBar {
    id: bar

    required property AppModel app
    readonly property var texts: app.language.texts

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        spacing: 12

        Label {
            objectName: "barConnectionState"
            text: bar.app.connection.connecting ? bar.texts.connecting
                : bar.app.connection.isConnected ? bar.texts.connected : bar.texts.notConnected
            color: bar.app.connection.isConnected ? "#1e8e3e" : palette.placeholderText
            font.bold: true
        }

        Label {
            objectName: "resultTime"
            visible: bar.app.log.lastOutcome !== RunLog.None
            text: bar.app.log.lastTime
            color: palette.placeholderText
        }
        Label {
            objectName: "resultLine"
            Layout.fillWidth: true
            visible: bar.app.log.lastOutcome !== RunLog.None
            text: bar.app.log.lastMessage
            elide: Text.ElideRight
            maximumLineCount: 1
            color: bar.app.log.lastOutcome === RunLog.Success ? "#1e8e3e"
                : bar.app.log.lastOutcome === RunLog.Failure ? "#c62828" : palette.windowText
            ToolTip.visible: resultHover.hovered && truncated
            ToolTip.text: text
            HoverHandler {
                id: resultHover
            }
        }
        Item {
            Layout.fillWidth: true
            visible: bar.app.log.lastOutcome === RunLog.None
        }

        RowLayout {
            objectName: "refreshState"
            visible: bar.app.connection.refreshing
            BusyIndicator {
                Layout.preferredWidth: 24
                Layout.preferredHeight: 24
                running: parent.visible
            }
            Label {
                text: bar.texts.refreshing
            }
        }

        RowLayout {
            objectName: "jobState"
            visible: bar.app.progress.busy
            ProgressBar {
                objectName: "sendProgress"
                Layout.preferredWidth: 160
                indeterminate: bar.app.progress.fraction < 0
                value: Math.max(0, bar.app.progress.fraction)
            }
            Label {
                objectName: "sendProgressText"
                text: bar.app.progress.cancelling ? bar.texts.cancelling : bar.app.progress.text
            }
            Button {
                objectName: "cancelButton"
                text: bar.texts.cancel
                enabled: !bar.app.progress.cancelling
                onClicked: bar.app.progress.cancel()
            }
        }
    }
}
