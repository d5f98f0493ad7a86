#pragma once

// Runs the project's programs as processes, the way a user or a script does:
// on the offscreen platform, against the simulated machine a test names.
// Lines of standard output that are whole JSON objects are kept parsed.

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <vector>

namespace testing_e2e {

struct ProcessRun {
    int ExitCode = -1;
    bool Finished = false;
    std::vector<nlohmann::json> Lines;
    QString Output;
    QString Errors;
};

inline ProcessRun RunProcess(const QString& program, const QStringList& args, const QString& machine = {},
                             int timeoutMs = 120000) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    if (!machine.isEmpty()) {
        env.insert("VARNEX_MACHINE", machine);
    }
    process.setProcessEnvironment(env);
    process.start(program, args);
    ProcessRun run;
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        run.Errors = "did not finish: " + program;
        return run;
    }
    run.Finished = true;
    run.ExitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.Errors = QString::fromUtf8(process.readAllStandardError());
    run.Output = QString::fromUtf8(process.readAllStandardOutput());
    for (const QString& line : run.Output.split('\n')) {
        if (line.startsWith('{')) {
            // The first line of an indented object is no object by itself.
            nlohmann::json parsed = nlohmann::json::parse(line.toStdString(), nullptr, false);
            if (!parsed.is_discarded()) {
                run.Lines.push_back(std::move(parsed));
            }
        }
    }
    return run;
}

} // namespace testing_e2e
