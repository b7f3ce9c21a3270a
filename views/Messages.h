// The Italian form of the messages the engine raises, for the window's error boxes.
#pragma once

#include <QString>

// Text in the window's language. The engine's own texts that the program has always shown as
// they are ("Cannot process this file: ", "Il file esiste già dentro lo zip!", the mask and
// index errors, ...) pass unchanged, as does anything not known here.
QString ItalianMessage(const QString &Text);
