/*
 * Runs a tool under QProcess and collects its exit code, standard output and standard error into a
 * Result. A run that hangs fails the current test. A variant runs the tool through /bin/sh after
 * setting a per-file size limit.
 */
#include "ToolProcess.h"

#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>

namespace tooltest {

Result RunProgram(const std::string& program, const std::vector<std::string>& args) {
    QProcess process;
    QStringList list;
    for (const auto& a : args) {
        list << QString::fromStdString(a);
    }
    process.start(QString::fromStdString(program), list);
    // A run still going after 120000 ms is killed, then waited for again before its output is
    // read.
    const bool finished = process.waitForFinished(120000);
    EXPECT_TRUE(finished) << program << " did not finish";
    if (!finished) {
        process.kill();
        process.waitForFinished();
    }
    Result r;
    // The exit code is read only after a normal exit; a timeout or a crash gives -1.
    r.ExitCode = finished && process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    r.Out = process.readAllStandardOutput().toStdString();
    r.Err = process.readAllStandardError().toStdString();
    return r;
}

Result RunWithFileSizeLimit(std::size_t maxFileBytes, const std::string& program,
                            const std::vector<std::string>& args) {
    // POSIX sh counts `ulimit -f` in 512-byte blocks. An ignored signal
    // stays ignored across exec.
    std::vector<std::string> shellArgs = {
        "-c", "ulimit -f " + std::to_string(maxFileBytes / 512) + "; trap '' XFSZ; exec \"$0\" \"$@\"",
        program};
    // The program becomes the shell's $0 and the tool's arguments its $@, so `exec "$0" "$@"`
    // replaces the shell with the tool unchanged; 4096 bytes gives `ulimit -f 8`.
    shellArgs.insert(shellArgs.end(), args.begin(), args.end());
    return RunProgram("/bin/sh", shellArgs);
}

long LineCount(const std::string& text) {
    return std::count(text.begin(), text.end(), '\n');
}

} // namespace tooltest
