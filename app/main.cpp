#include "main/Session.h"
#include "ui/gui/Forms.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    orvik::ui::InitialiseApplication();
    orvik::Session session;
    session.start();
    return app.exec();
}
