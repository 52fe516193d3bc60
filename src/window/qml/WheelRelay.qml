import QtQuick

// The mouse wheel over a view inside the page: the view scrolls while it can still go that way,
// then the page does. Put it beside a view whose own Flickable is not interactive, so the wheel
// reaches this handler first.
WheelHandler {
    id: relay

    required property Flickable view
    required property Flickable page

    acceptedDevices: PointerDevice.Mouse | PointerDevice.TouchPad
    onWheel: event => {
        // A mouse reports notches (120 per notch), a touchpad pixels.
        const dy = event.pixelDelta.y !== 0 ? event.pixelDelta.y : event.angleDelta.y / 120 * 48;
        const dx = event.pixelDelta.x !== 0 ? event.pixelDelta.x : event.angleDelta.x / 120 * 48;
        if (dy !== 0 && !relay.scrollBy(relay.view, dy))
            relay.scrollBy(relay.page, dy);
        if (dx !== 0)
            relay.scrollSideways(relay.view, dx);
    }

    // Moves `flick` by `delta` (positive: towards its top) within its bounds; whether it moved.
    function scrollBy(flick: Flickable, delta: real): bool {
        const top = flick.originY;
        const bottom = flick.originY + Math.max(0, flick.contentHeight - flick.height);
        const next = Math.max(top, Math.min(bottom, flick.contentY - delta));
        if (Math.abs(next - flick.contentY) < 0.5)
            return false;
        flick.contentY = next;
        return true;
    }

    function scrollSideways(flick: Flickable, delta: real) {
        const left = flick.originX;
        const right = flick.originX + Math.max(0, flick.contentWidth - flick.width);
        flick.contentX = Math.max(left, Math.min(right, flick.contentX - delta));
    }
}
