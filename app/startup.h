// What the program sets up once before its window exists, and takes down
// after the window is gone. Needs the application object.
#pragma once

#include <QStringList>

namespace app {

// Picture kinds (the platform's, PNG, GIF with its clipboard format), the
// desktop clipboard, and the wake-up that lets animation painters run their
// steps in the main thread. Calling it again changes nothing.
void StartUp();
void ShutDown();

class MainWindow;

// The picture named on the command line (the first argument after the
// program), opened once the event loop runs: how a file manager's "Open
// with" reaches the pad. Answers whether there was one.
bool OpenCommandLineFile(MainWindow& window, const QStringList& arguments);

// Only the painters' wake-up (what a preview needs when nothing else was
// set up, as in tests).
void EnsurePainterWakeup();

}  // namespace app
