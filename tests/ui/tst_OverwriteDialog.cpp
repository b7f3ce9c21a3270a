// The overwrite question: its buttons, keys and close box, and the real prompt that shows it.
#include "ui/OverwriteDialog.h"
#include "ui/Prompts.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

class tst_OverwriteDialog : public QObject
{
    Q_OBJECT

private slots:
    void answers_data();
    void answers();
    void windowAsDesigned();
    void dialogPromptsShowTheFileInTheTemplate();
};

// How the window is left ("yesButton".."cancelButton", "Enter", "Escape", "close box") and the
// answer.
void tst_OverwriteDialog::answers_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("action");
    QTest::newRow("&Si") << "yesButton" << int(oaOverwrite);
    QTest::newRow("Si &tutti") << "yesToAllButton" << int(oaOverwriteAll);
    QTest::newRow("&No") << "noButton" << int(oaSkip);
    QTest::newRow("N&o tutti") << "noToAllButton" << int(oaSkipAll);
    QTest::newRow("&Annulla") << "cancelButton" << int(oaSkipAll);
    QTest::newRow("Enter") << "Enter" << int(oaOverwrite);
    QTest::newRow("Escape") << "Escape" << int(oaSkipAll);
    QTest::newRow("close box") << "close box" << int(oaSkip);
}

void tst_OverwriteDialog::answers()
{
    QFETCH(QString, how);
    QFETCH(int, action);
    TOverwriteDialog form;
    // Every key and button must set its own answer; the close box leaves the one of creation.
    if (how != "close box")
        form.Action = TOverwriteAction(0xFF);
    QTimer::singleShot(0, &form, [&] {
        if (how == "Enter")
            QTest::keyClick(&form, Qt::Key_Return);
        else if (how == "Escape")
            QTest::keyClick(&form, Qt::Key_Escape);
        else if (how == "close box")
            form.close();
        else
            form.findChild<QPushButton *>(how)->click();
    });
    QVERIFY(form.Execute());
    QCOMPARE(int(form.Action), action);
    QVERIFY(!form.isVisible());
}

void tst_OverwriteDialog::windowAsDesigned()
{
    TOverwriteDialog form;
    QCOMPARE(form.windowTitle(), QString("Sovrascrittura files"));
    QCOMPARE(form.size(), QSize(414, 88));
    QCOMPARE(form.Action, oaSkip);
    QCOMPARE(form.QuestionLabel->text(), QString("Il file \"%s\" esiste già! Sovrascrivere?"));
    QVERIFY(form.QuestionLabel->font().bold());
    QCOMPARE(form.QuestionLabel->palette().color(QPalette::WindowText), QColor(Qt::red));
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    const QStringList captions{"&Si", "Si &tutti", "&No", "N&o tutti", "&Annulla"};
    const QStringList names{"yesButton", "yesToAllButton", "noButton", "noToAllButton",
                            "cancelButton"};
    int left = -1;
    for (int i = 0; i < captions.size(); ++i) {
        auto *button = form.findChild<QPushButton *>(names[i]);
        QVERIFY2(button, qPrintable(names[i]));
        QCOMPARE(button->text(), captions[i]);
        QCOMPARE_GT(button->x(), left);
        left = button->x();
    }
    QVERIFY(form.YesButton->isDefault());
}

void tst_OverwriteDialog::dialogPromptsShowTheFileInTheTemplate()
{
    QCOMPARE(FormatOverwriteQuestion("Il file \"%s\" esiste già! Sovrascrivere?", "/out/a.txt"),
             QString("Il file \"/out/a.txt\" esiste già! Sovrascrivere?"));
    // A name with markup and a percent sign is shown as it is.
    const QString name = "/out/<b>50%s</b>.txt";
    QString shown;
    QTimer::singleShot(0, [&] {
        for (QWidget *window : QApplication::topLevelWidgets())
            if (auto *form = qobject_cast<TOverwriteDialog *>(window); form && form->isVisible()) {
                shown = form->QuestionLabel->text();
                QCOMPARE(form->QuestionLabel->textFormat(), Qt::PlainText);
                form->YesToAllButton->click();
            }
    });
    TDialogPrompts prompts;
    QCOMPARE(prompts.AskOverwrite(nullptr, name), oaOverwriteAll);
    QCOMPARE(shown, "Il file \"" + name + "\" esiste già! Sovrascrivere?");
}

QTEST_MAIN(tst_OverwriteDialog)
#include "tst_OverwriteDialog.moc"
