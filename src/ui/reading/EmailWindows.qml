import QtQuick
import Quillmarsh.Reading

// One window per message the service holds open.
Instantiator {
    model: EmailWindowService

    delegate: EmailWindow {}
}
