// The overwrite question: its buttons, keys and close box, and the real prompt that shows it
// with both files.
#include "ui/OverwriteDialog.h"
#include "ui/Prompts.h"

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

// Checks the overwrite dialog on its own and through the prompt object that shows it. The first
// tests own a form, leave it by button, key or close box, and compare the resulting Action, the
// captions and the layout. The prompt tests hold no pointer to the dialog, so a zero timer looks
// it up among the top-level windows, copies its label texts and clicks a button to let the blocked
// call return. Such timers have to be queued before the call that shows the window.
class tst_OverwriteDialog : public QObject
{
    Q_OBJECT

private slots:
    void answers_data();
    void answers();
    void windowAsDesigned();
    void dialogPromptsShowTheFileInTheTemplate();
    void dialogPromptsShowBothFiles();
};

// How the window is left ("yesButton".."cancelButton", "Enter", "Escape", "close box") and the
// answer.
void tst_OverwriteDialog::answers_data()
{
    // Apart from Enter, Escape and close box, the value is the object name that findChild looks
    // up, while the row title is the button's caption.
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("action");
    QTest::newRow("&Si") << "yesButton" << int(oaOverwrite);
    QTest::newRow("Si &tutti") << "yesToAllButton" << int(oaOverwriteAll);
    QTest::newRow("&No") << "noButton" << int(oaSkip);
    QTest::newRow("N&o tutti") << "noToAllButton" << int(oaSkipAll);
    QTest::newRow("Rinomina") << "renameButton" << int(oaRename);
    QTest::newRow("&Annulla") << "cancelButton" << int(oaSkipAll);
    QTest::newRow("Enter") << "Enter" << int(oaOverwrite);
    QTest::newRow("Escape") << "Escape" << int(oaSkipAll);
    // Closing leaves oaSkip, the value Action has from creation, whereas Escape and Annulla set
    // oaSkipAll.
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
    // Execute returns true however the form is left, cancelling included, so the answer has to be
    // read from Action.
    QVERIFY(form.Execute());
    QCOMPARE(int(form.Action), action);
    QVERIFY(!form.isVisible());
}

void tst_OverwriteDialog::windowAsDesigned()
{
    TOverwriteDialog form;
    QCOMPARE(form.windowTitle(), QString("Sovrascrittura files"));
    QCOMPARE(form.size(), QSize(520, 150));
    QCOMPARE(form.Action, oaSkip);
    QCOMPARE(form.QuestionLabel->text(), QString("Il file \"%s\" esiste già! Sovrascrivere?"));
    QVERIFY(form.QuestionLabel->font().bold());
    QCOMPARE(form.QuestionLabel->palette().color(QPalette::WindowText), QColor(Qt::red));
    form.show();
    // Button positions are compared below, so the window must be shown and laid out first.
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    const QStringList captions{"&Si", "Si &tutti", "&No", "N&o tutti", "Rinomina", "&Annulla"};
    const QStringList names{"yesButton",     "yesToAllButton", "noButton",
                            "noToAllButton", "renameButton",   "cancelButton"};
    // Starts below zero so that a first button at x = 0 passes; after that each button must lie
    // strictly to the right of the one before, which fixes their order on screen.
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
                // Copied while the dialog is open, as the test has no form to ask once
                // AskOverwrite has returned. If no dialog is found, the text stays empty and the
                // last comparison fails.
                shown = form->QuestionLabel->text();
                QCOMPARE(form->QuestionLabel->textFormat(), Qt::PlainText);
                form->YesToAllButton->click();
            }
    });
    TDialogPrompts prompts;
    QCOMPARE(prompts.AskOverwrite(nullptr, name), oaOverwriteAll);
    QCOMPARE(shown, "Il file \"" + name + "\" esiste già! Sovrascrivere?");
}

// The question names both files: the one on disk as the system has it, the entry as the
// extraction gives it, or "?" where that is not known.
void tst_OverwriteDialog::dialogPromptsShowBothFiles()
{
    QTemporaryDir dir;
    const QString name = dir.filePath("a.txt");
    QFile file(name);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write("12345"), 5);
    // The buffered bytes must be written before the time is set; written later, at close, they
    // would move the modification time to the present.
    QVERIFY(file.flush());
    QVERIFY(file.setFileTime(QDateTime(QDate(2020, 2, 3), QTime(4, 5, 6)),
                             QFileDevice::FileModificationTime));
    file.close();
    struct TCase
    {
        qint64 Size;
        QDateTime Modified;
        QStringList Shown; // existing size and date, entry size and date
    };
    // The file on disk gives the same first two texts in both cases: 5 bytes, and 3 February 2020
    // written day first. The entry's 1234567 becomes 1.234.567, with dots between thousands, while
    // size -1 and a null date each give a question mark.
    const TCase cases[] = {
        {1234567,
         QDateTime(QDate(2004, 3, 5), QTime(14, 7, 8)),
         {"5 byte", "03/02/2020 04:05:06", "1.234.567 byte", "05/03/2004 14:07:08"}},
        {-1, QDateTime(), {"5 byte", "03/02/2020 04:05:06", "?", "?"}},
    };
    for (const TCase &c : cases) {
        QStringList shown;
        QTimer::singleShot(0, [&] {
            for (QWidget *window : QApplication::topLevelWidgets())
                if (auto *form = qobject_cast<TOverwriteDialog *>(window);
                    form && form->isVisible()) {
                    shown << form->ExistingSizeLabel->text() << form->ExistingDateLabel->text()
                          << form->EntrySizeLabel->text() << form->EntryDateLabel->text();
                    form->RenameButton->click();
                }
        });
        TDialogPrompts prompts;
        QCOMPARE(prompts.AskOverwrite(nullptr, name, c.Size, c.Modified), oaRename);
        QCOMPARE(shown, c.Shown);
    }
}

// Expands to a main() that runs the private slots. The .moc include after it is needed because a
// class with Q_OBJECT is defined in a .cpp file.
QTEST_MAIN(tst_OverwriteDialog)
#include "tst_OverwriteDialog.moc"
