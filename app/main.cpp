#include "app/Application.h"
#include "app/Forms.h"
#include "ui/Unit1.h"

int main(int argc, char** argv)
{
    Application app(argc, argv);
    Forms forms;
    Form1->show();
    return app.exec();
}
