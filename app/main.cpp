#include "main/Session.h"
#include "ui/gui/Forms.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    orvik::ui::initialiseApplication();
    orvik::Session session;
    session.start();
    return app.exec();
}
