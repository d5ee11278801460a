// SPDX-License-Identifier: GPL-3.0-or-later
#include "startup/Search.h"

#include "link/Commands.h"
#include "link/Link.h"
#include "link/Logging.h"

namespace orvik {

QStringList baudTable() {
    return {QStringLiteral("19200"), QStringLiteral("115200"), QStringLiteral("9600"),
            QStringLiteral("38400"), QStringLiteral("57600")};
}

QString withPortSearched(const QString& status, const Link& link) {
    return status == NotDetected ? status + QLatin1Char('\n') + link.portDescription() : status;
}

bool probeModule(Link& link) {
    const FrameResult answer = setDisplayAddress(link, 0, /*acceptNak=*/true);
    qCDebug(lcSearch).noquote() << "probe at" << link.baudRate << "baud:"
                                << (answer.replyCame ? loggedReplyName(answer.reply)
                                                     : QStringLiteral("no answer in time"));
    return answer.ok();
}

bool searchForModule(Link& link, SearchView& view) {
    LinkOperation operation(link);
    if (!operation.acquired())
        return false;
    const QStringList rates = baudTable();
    view.showSplash();
    if (link.portNumber < 2 || link.portNumber > 4)
        link.portNumber = 1;

    bool found = false;
    bool opened = false;
    QString openProblem;
    // An abandoned search (its window closed) sends no further probe.
    for (int attempt = 0; attempt < 10 && !found && !link.abandoned(); ++attempt) {
        link.baudRate = rates.at(attempt / 2);
        view.setStatus(QStringLiteral("Trying ") + link.baudRate + QStringLiteral(" Baud"));
        // A port that cannot be opened gets no probe. The attempts go on
        // while another speed might open it, and the reason is shown if
        // nothing answers; a refusal that holds at every speed ends them.
        if (!link.openLink()) {
            openProblem = link.openProblem();
            qCDebug(lcSearch).noquote()
                << "cannot open at" << link.baudRate << "baud:" << openProblem;
            if (link.openRefusedAtEverySpeed())
                break;
            continue;
        }
        opened = true;
        found = probeModule(link);
    }
    // Abandoned: its window is gone, there is nothing left to show.
    if (link.abandoned()) {
        link.closeLinkIfOpen();
        return false;
    }
    if (found) {
        view.showOutcome(
            QStringLiteral("Found ORVIK on ") + link.baudRate + QStringLiteral(" Baud"), true);
        view.enableModuleButtons();
    } else {
        // When the port never opened, say why rather than that nothing answered.
        view.showOutcome(opened ? NotDetected : openProblem, false);
    }
    link.closeLinkIfOpen();
    view.setPrompt(ClickPrompt);
    view.setPortCaption(QStringLiteral("Port at ") + link.baudRate + QStringLiteral(" Baud"));
    return found;
}

} // namespace orvik
