// SPDX-License-Identifier: GPL-3.0-or-later
#include "startup/Search.h"

#include "link/Commands.h"
#include "link/Link.h"
#include "link/Logging.h"

namespace orvik {

QString withPortSearched(const QString& status, const Link& link) {
    return status == NotDetected ? status + QLatin1Char('\n') + link.portDescription() : status;
}

bool probeModule(Link& link) {
    const FrameResult answer = setDisplayAddress(link, 0, /*acceptNak=*/true);
    qCDebug(lcSearch).noquote() << "probe at" << link.lineSpeed().text() << "baud:"
                                << (answer.replyCame ? loggedReplyName(answer.reply)
                                                     : QStringLiteral("no answer in time"));
    return answer.ok();
}

bool searchForModule(Link& link, SearchView& view) {
    LinkOperation operation(link);
    if (!operation.acquired())
        return false;
    view.showSplash();
    if (link.portNumber() < 2 || link.portNumber() > 4)
        link.setPortNumber(1);

    bool found = false;
    bool opened = false;
    QString openProblem;
    // An abandoned search (its window closed) sends no further probe.
    // Each speed of the search's order is tried twice.
    for (int attempt = 0; attempt < 10 && !found && !link.abandoned(); ++attempt) {
        link.setLineSpeed(LineSpeed::SearchOrder[std::size_t(attempt / 2)]);
        const QString speed = link.lineSpeed().text();
        view.setStatus(QStringLiteral("Trying ") + speed + QStringLiteral(" Baud"));
        // A port that cannot be opened gets no probe. The attempts go on
        // while another speed might open it, and the reason is shown if
        // nothing answers; a refusal that holds at every speed ends them.
        if (!link.openLink()) {
            openProblem = link.openProblem();
            qCDebug(lcSearch).noquote() << "cannot open at" << speed << "baud:" << openProblem;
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
        view.showOutcome(QStringLiteral("Found ORVIK on ") + link.lineSpeed().text() +
                             QStringLiteral(" Baud"),
                         true);
        view.enableModuleButtons();
    } else {
        // When the port never opened, say why rather than that nothing answered.
        view.showOutcome(opened ? NotDetected : openProblem, false);
    }
    link.closeLinkIfOpen();
    view.setPrompt(ClickPrompt);
    view.setPortCaption(QStringLiteral("Port at ") + link.lineSpeed().text() +
                        QStringLiteral(" Baud"));
    return found;
}

} // namespace orvik
