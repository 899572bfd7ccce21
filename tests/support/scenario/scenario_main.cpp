// scenario FILE: runs a script of desk steps (scenario_runner.h) and prints
// its transcript.

#include <QCoreApplication>
#include <iostream>

#include "engine/sql/engine_start.h"
#include "tests/support/scenario/scenario_runner.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cout << "usage: scenario FILE\n";
        return 2;
    }
    QCoreApplication app(argc, argv);
    vrd::ScopedEngine engine;
    quarvel::scenario::Runner runner(std::cout);
    return runner.RunFile(argv[1]);
}
