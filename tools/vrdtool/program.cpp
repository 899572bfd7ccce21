// The vrdtool program: the tool as main.cpp dispatches it.

#include "tools/vrdtool/commands.h"

int main(int argc, char** argv) { return vrdtool::Main(argc, argv); }
