// What the window's pages and dialogs take from the installation's settings, read once
// by the composition root and handed to the window.
#pragma once

#include <QString>

struct ShellSettings {
    // [contact] link: the address the contact dialog shows as a QR code; empty, no code.
    QString contactLink;
    // The program's version, named in what the result page shares.
    QString productVersion;
};
