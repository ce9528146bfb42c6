#include "app/qt/shell_open.h"

#include <QCoreApplication>
#include <QPointer>
#include <QProcess>
#include <QStringList>

#include "app/qt/qt_text.h"

namespace brenvik {

void ShellOpen(const Text& target, QObject& context, std::function<void(bool opened)> done) {
    // Owned by the application rather than by `context`, so that closing a
    // window does not stop an opener it started; each deletes itself once it
    // has reported.
    auto* process = new QProcess(QCoreApplication::instance());
    const QPointer<QObject> guard(&context);
    auto report = [process, guard, done = std::move(done)](bool opened) {
        if (guard && done) done(opened);
        process->deleteLater();
    };
    QObject::connect(process, &QProcess::finished, process,
                     [report](int code, QProcess::ExitStatus status) {
                         report(status == QProcess::NormalExit && code == 0);
                     });
    QObject::connect(process, &QProcess::errorOccurred, process,
                     [report](QProcess::ProcessError error) {
                         if (error == QProcess::FailedToStart) report(false);
                     });
    process->setProgram(QStringLiteral("xdg-open"));
    process->setArguments({ToQString(target)});
    process->setStandardInputFile(QProcess::nullDevice());
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->start();
}

}  // namespace brenvik
