// Platform services for desktops other than Windows: the desktop's own opener and browser,
// and Qt's file dialog.
#include "data/app_error.h"
#include "data/background.h"
#include "platform.h"

#include <QCoroFuture>
#include <QDesktopServices>
#include <QUrl>
#include <cstdio>
#include <string>
#include <termios.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

class DesktopFileOpener : public FileOpener
{
public:
    QCoro::Task<> open(const QString &fullPath) override
    {
        const QUrl url = QUrl::fromLocalFile(fullPath);
        // Starting the desktop's opener may wait on other processes: never on the UI thread.
        const bool opened
            = co_await Background::run([url]() { return QDesktopServices::openUrl(url); });
        if (!opened) throw AppError::raw(u"there are some errors when open "_s + fullPath);
    }
};

} // namespace

namespace Platform {

std::shared_ptr<FileOpener> systemFileOpener()
{
    return std::make_shared<DesktopFileOpener>();
}

std::optional<QString> readSecret(const QString &prompt)
{
    const bool terminal = isatty(STDIN_FILENO) == 1;
    termios before {};
    if (terminal) {
        std::fputs(prompt.toUtf8().constData(), stderr);
        std::fflush(stderr);
        tcgetattr(STDIN_FILENO, &before);
        termios hidden = before;
        hidden.c_lflag &= ~tcflag_t(ECHO);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &hidden);
    }
    std::string line;
    bool ended = true;
    for (int c = std::fgetc(stdin); c != EOF; c = std::fgetc(stdin)) {
        ended = false;
        if (c == '\n') break;
        line.push_back(char(c));
    }
    if (terminal) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &before);
        std::fputs("\n", stderr);
    }
    if (ended) return std::nullopt;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return QString::fromStdString(line);
}

} // namespace Platform
