// quarvel            the desktop program
// quarvel --install  the installer: installs, updates or removes the program
// quarvel --init     creates or opens the data folder, settings and database
//                    without windows and prints where they are
// quarvel --version  prints the version

#include <QCoreApplication>
#include <cstdio>
#include <cstring>

#include "app/services/paths.h"
#include "app/shell/init_run.h"
#include "app/program/desktop.h"
#include "app/shell/ui/installer_run.h"
#include "engine/sql/engine_start.h"

namespace {

void WriteLine(FILE* stream, const QString& line) { std::fprintf(stream, "%s\n", line.toUtf8().constData()); }

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("%s\n", quarvel::paths::GetVersion().toUtf8().constData());
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--init") == 0) {
        QCoreApplication app(argc, argv);
        vrd::ScopedEngine engine;
        return quarvel::RunInit([](const QString& line) { WriteLine(stdout, line); },
                                [](const QString& line) { WriteLine(stderr, line); });
    }
    if (argc == 2 && std::strcmp(argv[1], "--install") == 0) return quarvel::RunInstaller(argc, argv);
    if (argc > 1) {
        std::fprintf(stderr, "usage: quarvel [--install | --init | --version]\n");
        return 2;
    }
    return quarvel::RunDesktop(argc, argv);
}
