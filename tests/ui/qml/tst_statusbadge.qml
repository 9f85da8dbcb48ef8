import QtQuick
import QtTest
import Quillmarsh.History

// Every bulk operation that failed, in part or whole, says so in words
// beside its mark, as one under way shows its percentage; a waiting or
// finished one shows its mark alone.
TestCase {
    id: testCase

    name: "StatusBadge"
    width: 300
    height: 100
    visible: true
    when: windowShown

    Component {
        id: badgeComponent

        StatusBadge {
            percentText: "42%"
        }
    }

    function test_failuresAreWritten_data() {
        return [
            { tag: "failed", status: "failed", failedText: "5 failed", shown: "5 failed" },
            { tag: "failed before any message", status: "failed", failedText: "Failed", shown: "Failed" },
            { tag: "partly failed", status: "partiallyFailed", failedText: "3 failed", shown: "3 failed" },
            { tag: "under way", status: "inProgress", failedText: "", shown: "42%" },
            { tag: "waiting", status: "pending", failedText: "", shown: "" },
            { tag: "done", status: "completed", failedText: "", shown: "" }
        ];
    }

    function test_failuresAreWritten(data) {
        const badge = createTemporaryObject(badgeComponent, testCase,
                                            { status: data.status, failedText: data.failedText });
        verify(badge);
        const text = findChild(badge, "badgeText");
        compare(text.visible ? text.text : "", data.shown);
        compare(badge.Accessible.name, data.shown !== "" ? data.shown : data.status === "pending" ? "Pending"
                                                                                                   : "Completed");
    }
}
