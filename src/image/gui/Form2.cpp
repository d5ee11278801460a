/*
 * Names and titles a parentless window that borrows the session, which must outlive it.
 */
#include "image/gui/Form2.h"

#include "startup/gui/Session.h"

namespace orvik {

Form2::Form2(Session& session) : Form(nullptr), session_(session) {
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("File"));
}

} // namespace orvik
