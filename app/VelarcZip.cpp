// The program: creates the application, the main window and the update check's hidden
// windows, and runs the message loop until the main window closes.
#include "Unit1.h"

#ifdef VELARC_WITH_UPDATE
#include "CheckUpdate_interno.h"
#include "frm_FileVersion.h"
#endif

#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("velarczip"));
    QApplication::setApplicationDisplayName(kApplicationTitle);

    // The standard buttons read "Sì", "No", "Annulla".
    QTranslator qtTexts;
    if (qtTexts.load(QStringLiteral("qtbase_it"),
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTexts);

    TForm1 Form1;
#ifdef VELARC_WITH_UPDATE
    // The update window reads the version through the version window, so that one comes first.
    // Creating the update window runs the first check; the main window shows once it has ended.
    TForm_FileVersion Form_FileVersion;
    Tform_checkupdate_interno form_checkupdate_interno(&Form_FileVersion);
    Form1.SetUpdateCheck(
        [&form_checkupdate_interno] { form_checkupdate_interno.btn_UpdateClick(); });
#endif
    Form1.show();
    return QApplication::exec();
}
